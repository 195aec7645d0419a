/*
 * Looks up the temp directory and creates directories that only their owner may enter.
 */
#include "platform/private_directory.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<std::filesystem::path> user_temp_directory() {
    std::error_code ec;
    auto path = std::filesystem::temp_directory_path(ec);
    if (ec) return support::fail(ec.message());
    return path;
}

support::Result<bool> create_private_directory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        // False means the name was already taken, by a directory or by anything else; what is
        // there keeps its mode, since the chmod below is not reached.
        if (errno == EEXIST) return false;
        return std::unexpected(os_error(errno, "cannot create " + path.string()));
    }
    // The umask may have taken the owner's own bits away.
    if (::chmod(path.c_str(), 0700) != 0) return std::unexpected(os_error(errno, "cannot restrict " + path.string()));
    return true;
}

}  // namespace korvel::platform
