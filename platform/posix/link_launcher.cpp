/*
 * Opens a link by starting xdg-open detached, with the link as its single argument.
 */
#include "platform/link_launcher.hpp"

#include "platform/detached_process.hpp"

namespace korvel::platform {

support::Result<void> start_link_launcher(const std::string& link) { return start_detached({"xdg-open", {link}, {}}); }

}  // namespace korvel::platform
