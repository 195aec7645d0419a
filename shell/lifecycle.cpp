#include "backend/backend_stop.hpp"
#include "shell/hooks.hpp"
#include "support/contract.hpp"

namespace korvel_desktop {

void on_lifecycle_event(korvel::host::HostApp& app, const korvel::host::RunEvent& event) {
    // The exit-requested event is not held back, so closing the last window ends the loop.
    if (event.kind == korvel::host::RunEventKind::Exit) stop_backend(app);
}

void on_second_instance(korvel::host::HostApp& app, std::vector<std::string>, std::string) {
    // A second start's arguments (--cloud among them) change nothing here.
    if (auto main = app.find_window(korvel::contract::kMainWindowLabel)) main->raise_window();
}

}  // namespace korvel_desktop
