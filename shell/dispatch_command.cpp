/*
 * Routes a page call to its handler by name and holds several of the inline handlers. The table is
 * generated from KORVEL_PAGE_COMMANDS, the same list that declares the handlers, so a listed
 * command without a definition fails to link. Inline handlers run before dispatch_command returns,
 * while task handlers are spawned with the call moved into them. The print guard's flag is shared
 * state: one command sets it and the window event hook reads it.
 */
#include <string>

#include "host/host_app.hpp"
#include "host/task_runtime.hpp"
#include "shell/commands.hpp"
#include "shell/print_guard.hpp"
#include "support/contract.hpp"
#include "update/update_answers.hpp"
#include "update/update_commands.hpp"
#include "update/update_state.hpp"

namespace korvel_desktop {

namespace {

// The handler's signature selects the overload, so the table needs no separate mark for inline and
// task commands.
void run(void (*body)(korvel::host::CommandCall&), korvel::host::CommandCall call) { body(call); }

void run(korvel::host::Task<void> (*body)(korvel::host::CommandCall), korvel::host::CommandCall call) {
    // The whole call moves into the task; nothing is read before it starts and no handle is
    // kept.
    korvel::host::spawn_task([body, call = std::move(call)]() mutable -> korvel::host::Task<void> {
        co_await body(std::move(call));
    });
}

struct PageCommandHandler {
    std::string_view name;
    void (*dispatch)(korvel::host::CommandCall call);
};

// The lambda captures nothing, so it converts to a plain function pointer and the table can be
// constexpr.
#define KORVEL_PAGE_COMMAND_HANDLER(name, how) \
    PageCommandHandler{#name, [](korvel::host::CommandCall call) { run(&name, std::move(call)); }},
constexpr PageCommandHandler kPageCommandHandlers[] = {KORVEL_PAGE_COMMANDS(KORVEL_PAGE_COMMAND_HANDLER)};
#undef KORVEL_PAGE_COMMAND_HANDLER

}  // namespace

bool dispatch_command(korvel::host::CommandCall call) {
    // Names are matched exactly: case-sensitive, whole text.
    const std::string_view name = call.command;
    for (const auto& handler : kPageCommandHandlers) {
        if (handler.name == name) {
            // name may point into call, so it must not be read after this move.
            handler.dispatch(std::move(call));
            return true;
        }
    }
    // The call has not been answered at this point; the caller learns only that no handler took
    // it.
    return false;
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
    // The counters are loaded one after the other, not as a single snapshot.
    const UpdateProgress progress{.downloaded = state.downloaded.load(), .total = state.total.load()};
    // Compact; ordered_json keeps the keys in their order, the reply's json type would sort them.
    call.reply.resolve_raw(to_json(progress).dump());
}

void set_print_dialog_active(korvel::host::CommandCall& call) {
    auto active = read_bool_arg(call, "active");
    // A missing or unreadable argument leaves the guard as it was.
    if (!active) {
        call.reply.reject(active.error());
        return;
    }
    call.caller.app().get_state<PrintGuard>().active.store(*active);
    call.reply.resolve(nullptr);
}

void guard_close_during_print(korvel::host::HostWindow& window, korvel::host::WindowEvent& event) {
    if (window.label() != korvel::contract::kMainWindowLabel) return;
    if (!event.is_close_request()) return;
    // Closing stays blocked until set_print_dialog_active stores false.
    if (window.app().get_state<PrintGuard>().active.load()) event.cancel_close();
}

}  // namespace korvel_desktop
