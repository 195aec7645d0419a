#include "platform/link_launcher.hpp"

#include "platform/detached_process.hpp"

namespace korvel::platform {

// start_detached quotes an argument only where it needs it, and a serialised https link
// holds no blank or double quote, so the link reaches the handler unchanged.
support::Result<void> start_link_launcher(const std::string& link) {
    return start_detached({"rundll32.exe", {"url.dll,FileProtocolHandler", link}, {}});
}

}  // namespace korvel::platform
