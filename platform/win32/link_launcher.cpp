#include "platform/link_launcher.hpp"

#include "platform/detached_process.hpp"
#include "platform/win32/system_programs.hpp"

namespace korvel::platform {

// start_detached quotes an argument only where it needs it, and a serialised https link
// holds no blank or double quote, so the link reaches the handler unchanged.
support::Result<void> start_link_launcher(const std::string& link) {
    auto rundll32 = win32::system_program(L"rundll32.exe");
    if (!rundll32) return std::unexpected(rundll32.error());
    return start_detached({*rundll32, {"url.dll,FileProtocolHandler", link}, {}});
}

}  // namespace korvel::platform
