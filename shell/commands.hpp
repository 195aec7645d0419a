#pragma once
// The command handler the shell gives the bridge, and the inline commands it answers.

#include <optional>
#include <string>
#include <string_view>

#include "host/command_call.hpp"
#include "host/events.hpp"
#include "host/host_window.hpp"
#include "host/task_runtime.hpp"
#include "support/contract.hpp"

namespace korvel_desktop {

// Takes one admitted page call. Returns false when the name is none of the page commands.
bool dispatch_command(korvel::host::CommandCall call);

// The handlers of the page commands, one for each row of the table.
#define KORVEL_DECLARE_PAGE_COMMAND_Inline(name) void name(korvel::host::CommandCall& call);
#define KORVEL_DECLARE_PAGE_COMMAND_Task(name) korvel::host::Task<void> name(korvel::host::CommandCall call);
#define KORVEL_DECLARE_PAGE_COMMAND(name, how) KORVEL_DECLARE_PAGE_COMMAND_##how(name)
KORVEL_PAGE_COMMANDS(KORVEL_DECLARE_PAGE_COMMAND)
#undef KORVEL_DECLARE_PAGE_COMMAND
#undef KORVEL_DECLARE_PAGE_COMMAND_Task
#undef KORVEL_DECLARE_PAGE_COMMAND_Inline

// The WindowEventHook: cancels close requests of window main while the print dialog is open.
void guard_close_during_print(korvel::host::HostWindow& window, korvel::host::WindowEvent& event);

// The link open_external hands to the launcher (the parser's serialisation), or nothing
// when the external-link policy refuses it.
std::optional<std::string> external_link_target(std::string_view text);

// True when host is one of the hosts open_external may open, compared whole.
bool is_allowed_external_host(std::string_view host);

}  // namespace korvel_desktop
