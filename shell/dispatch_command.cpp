#include <string>

#include "host/host_app.hpp"
#include "host/task_runtime.hpp"
#include "shell/commands.hpp"
#include "shell/print_guard.hpp"
#include "update/update_commands.hpp"
#include "update/update_state.hpp"

namespace korvel_desktop {

bool dispatch_command(korvel::host::CommandCall call) {
    // Names are matched exactly: case-sensitive, whole text.
    const std::string_view name = call.command;
    if (name == "focus_window") {
        focus_window(call);
    } else if (name == "open_external") {
        open_external(call);
    } else if (name == "update_progress") {
        update_progress(call);
    } else if (name == "set_print_dialog_active") {
        set_print_dialog_active(call);
    } else if (name == "check_for_update" || name == "install_update") {
        // The whole call moves into the task; nothing is read before it starts and no handle
        // is kept.
        bool check = name == "check_for_update";
        korvel::host::spawn_task([check, call = std::move(call)]() mutable -> korvel::host::Task<void> {
            if (check) {
                co_await check_for_update(std::move(call));
            } else {
                co_await install_update(std::move(call));
            }
        });
    } else {
        return false;
    }
    return true;
}

void focus_window(korvel::host::CommandCall& call) {
    if (!call.caller.is_webview_window()) {
        call.reply.reject("the calling window is not a web-view window");
        return;
    }
    call.caller.raise_window();
    call.reply.resolve(nullptr);
}

void update_progress(korvel::host::CommandCall& call) {
    auto& state = call.caller.app().get_state<UpdateState>();
    std::uint64_t downloaded = state.downloaded.load();
    std::uint64_t total = state.total.load();
    // Compact, keys in this order.
    call.reply.resolve_raw("{\"downloaded\":" + std::to_string(downloaded) + ",\"total\":" + std::to_string(total) + "}");
}

void set_print_dialog_active(korvel::host::CommandCall& call) {
    auto active = read_bool_arg(call, "active");
    if (!active) {
        call.reply.reject(active.error());
        return;
    }
    call.caller.app().get_state<PrintGuard>().active.store(*active);
    call.reply.resolve(nullptr);
}

void guard_close_during_print(korvel::host::HostWindow& window, korvel::host::WindowEvent& event) {
    if (window.label() != "main") return;
    if (!event.is_close_request()) return;
    if (window.app().get_state<PrintGuard>().active.load()) event.cancel_close();
}

}  // namespace korvel_desktop
