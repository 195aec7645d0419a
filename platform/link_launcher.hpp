#pragma once
// Opening a link in the user's default browser through the desktop's own link opener.

#include <string>

#include "support/error.hpp"

namespace korvel::platform {

// Starts the opener with the link; not waited for, not watched, its exit status never read
// (POSIX: xdg-open; Windows: rundll32.exe url.dll,FileProtocolHandler, without a console
// window). The error carries the system's message with its code when it cannot be started.
support::Result<void> start_link_launcher(const std::string& link);

}  // namespace korvel::platform
