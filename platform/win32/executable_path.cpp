#include "platform/executable_path.hpp"

#include "platform/win32/module_path.hpp"

namespace korvel::platform {

support::Result<std::filesystem::path> launch_executable_path() {
    // Windows reports the module's path as the process was started, links unresolved.
    auto path = win32::module_file_name();
    if (!path) return std::unexpected(path.error());
    return std::filesystem::path(*path);
}

}  // namespace korvel::platform
