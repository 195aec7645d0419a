#include "platform/posix/instance_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<std::filesystem::path> instance_directory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        return std::filesystem::path(runtime);
    }
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) return support::fail(support::ErrorKind::Os, "no temp directory: " + ec.message(), ec.value());
    auto dir = temp / ("korvel-runtime-" + std::to_string(::geteuid()));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(errno, "cannot create " + dir.native()));
    // The directory may be someone else's trap in a shared /tmp: trust it only if it is a
    // real directory of ours that nobody else can write to.
    struct stat info{};
    if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(os_error(errno, "cannot inspect " + dir.native()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 0022) != 0) {
        return support::fail(support::ErrorKind::AccessDenied, dir.native() + " is not a private directory of this user");
    }
    return dir;
}

}  // namespace korvel::platform
