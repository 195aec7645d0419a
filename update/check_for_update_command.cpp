#include "update/check_for_update.hpp"
#include "update/make_update_client.hpp"

namespace korvel_desktop {

korvel::host::Task<void> check_for_update(korvel::host::CommandCall call) {
    korvel::host::HostApp app = call.caller.app();
    UpdateState& state = app.get_state<UpdateState>();
    auto answer = co_await run_check_for_update(
        state, CheckForUpdateContext{[&app] { return app.app_version(); }, [&app] { return make_update_client(app); }});
    // ordered_json keeps the keys in their order; the reply's json type would sort them.
    if (answer) {
        call.reply.resolve_raw(answer->dump());
    } else {
        call.reply.reject(answer.error());
    }
}

}  // namespace korvel_desktop
