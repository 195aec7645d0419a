#include "shell/update_commands.hpp"

namespace korvel_desktop {

// Stand-ins until the update manager provides the real bodies (strong definitions win).
[[gnu::weak]] korvel::host::Task<void> check_for_update(korvel::host::CommandCall call) {
    call.reply.reject("failed");
    co_return;
}
[[gnu::weak]] korvel::host::Task<void> install_update(korvel::host::CommandCall call) {
    call.reply.reject("failed");
    co_return;
}

}  // namespace korvel_desktop
