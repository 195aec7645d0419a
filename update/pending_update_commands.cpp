// Stand-ins until package download and installation land: installing answers "failed" and
// the start-up check does nothing.
#include "update/update_commands.hpp"

namespace korvel_desktop {

korvel::host::Task<void> install_update(korvel::host::CommandCall call) {
    call.reply.reject("failed");
    co_return;
}

void run_startup_update_check(korvel::host::HostApp, bool) {}

}  // namespace korvel_desktop
