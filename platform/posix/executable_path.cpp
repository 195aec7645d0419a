#include "platform/executable_path.hpp"

#include <sys/auxv.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<std::filesystem::path> launch_executable_path() {
    // The kernel records the path given to execve; /proc/self/exe would resolve links.
    errno = 0;
    auto value = getauxval(AT_EXECFN);
    if (value == 0) {
        int error = errno != 0 ? errno : ENOENT;
        return std::unexpected(os_error(error));
    }
    std::filesystem::path started(reinterpret_cast<const char*>(value));
    std::error_code ec;
    auto absolute = std::filesystem::absolute(started, ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    return absolute;
}

}  // namespace korvel::platform
