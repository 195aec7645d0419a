/*
 * Tests whether the backend's address can be listened on and turns a failure into both an error
 * for the caller and a notice for the user. check_backend_port words the error, port_in_use_dialog
 * builds the notice around that wording, and probe_backend_port joins the two for the fixed port.
 * The same error that was shown is then returned.
 */
#include "backend/port_probe.hpp"

#include <string>
#include <string_view>

#include "backend/backend_address.hpp"
#include "platform/tcp.hpp"

namespace korvel_desktop {
namespace {

constexpr std::string_view kDialogTitle = "KORVEL \u2014 local service unavailable";
constexpr std::string_view kDialogFixedText =
    "KORVEL cannot start because its private local address is already in use.\n\n"
    "Close any other KORVEL or local server process, then reopen the app. Your data has not been changed.\n\n";
// Sizes count bytes, not characters: the dash takes three bytes in UTF-8, so the 34 characters of
// the title make 36. An edit to either text must update its number or the build stops.
static_assert(kDialogTitle.size() == 36);
static_assert(kDialogFixedText.size() == 176);

constexpr int kListenBacklog = 128;

}  // namespace

// Success reserves nothing, as the probe lets the port go again and the backend binds it later by
// itself.
korvel::support::Result<void> check_backend_port(std::uint16_t port) {
    auto bound = korvel::platform::probe_listen(kBackendHost, port, kListenBacklog);
    if (bound) return {};
    // Only the message is reworded; kind and code are carried over, so callers can still tell
    // failures apart.
    return korvel::support::fail(bound.error().kind,
                                 "KORVEL local address " + std::string(kBackendHost) + ":" + std::to_string(port) +
                                     " is unavailable: " + bound.error().message,
                                 bound.error().code);
}

korvel::host::DialogRequest port_in_use_dialog(const korvel::support::Error& port_error) {
    korvel::host::DialogRequest request;
    request.title = std::string(kDialogTitle);
    // The fixed text ends in an empty line, which sets the error off as a paragraph of its own.
    request.message = std::string(kDialogFixedText) + port_error.message;
    request.kind = korvel::host::DialogKind::Info;
    return request;
}

korvel::support::Result<void> probe_backend_port(korvel::host::HostApp& app) {
    auto free = check_backend_port(kBackendPort);
    if (free) return {};
    // However the user closes the notice, start-up ends.
    (void)app.show_blocking_dialog(port_in_use_dialog(free.error()));
    return free;
}

}  // namespace korvel_desktop
