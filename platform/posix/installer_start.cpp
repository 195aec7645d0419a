#include "platform/installer_start.hpp"

#include "platform/detached_process.hpp"

namespace korvel::platform {

void start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    // A detached start: collected once it ends, and refused beyond the bound on starts
    // still running; either way the installer owns what happens next.
    (void)start_detached({program, arguments, {}});
}

}  // namespace korvel::platform
