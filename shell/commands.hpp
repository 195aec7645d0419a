#pragma once
// The command handler the shell gives the bridge, and the inline commands it answers.

#include <optional>
#include <string>
#include <string_view>

#include "host/command_call.hpp"
#include "host/events.hpp"
#include "host/host_window.hpp"

namespace korvel_desktop {

// Takes one admitted page call. Returns false when the name is none of the six commands.
bool dispatch_command(korvel::host::CommandCall call);

void focus_window(korvel::host::CommandCall& call);
void update_progress(korvel::host::CommandCall& call);
void set_print_dialog_active(korvel::host::CommandCall& call);
void open_external(korvel::host::CommandCall& call);

// The WindowEventHook: cancels close requests of window main while the print dialog is open.
void guard_close_during_print(korvel::host::HostWindow& window, korvel::host::WindowEvent& event);

// The link open_external hands to the launcher (the parser's serialisation), or nothing
// when the external-link policy refuses it.
std::optional<std::string> external_link_target(std::string_view text);

// True when host is one of the hosts open_external may open, compared whole.
bool is_allowed_external_host(std::string_view host);

}  // namespace korvel_desktop
