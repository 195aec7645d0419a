#include "platform/posix/instance_directory.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/posix/unique_fd.hpp"

namespace korvel::platform {

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> home_directory() {
    if (auto home = absolute_env("HOME")) return home;
    // Without HOME, the account's own entry; buffer sized generously for one lookup.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    if (entry.pw_dir == nullptr || *entry.pw_dir != '/') return std::nullopt;
    return fs::path(entry.pw_dir);
}

// Another user may neither replace nor rename what is in it: owned by us or by root, and
// writable by no one else unless sticky (as /tmp is, where only an entry's owner may
// remove or rename it).
bool is_safe_parent(const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
    return (info.st_mode & 0022) == 0 || (info.st_mode & S_ISVTX) != 0;
}

// A directory of ours that nobody else may enter, looked at through the descriptor that
// opened it, so what is checked is what is used.
bool is_private(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
}

// name inside parent, created with mode 0700 when missing; create_parent makes parent
// itself 0700 when it is missing too (as ~/.cache may be).
support::Result<fs::path> private_directory_in(const fs::path& parent, const std::string& name, bool create_parent) {
    if (create_parent && ::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(os_error(errno, "cannot create " + parent.native()));
    }
    UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd) return std::unexpected(os_error(errno, "cannot open " + parent.native()));
    struct stat info{};
    if (::fstat(parent_fd.get(), &info) != 0) return std::unexpected(os_error(errno, "cannot inspect " + parent.native()));
    if (!is_safe_parent(info)) {
        return support::fail(support::ErrorKind::AccessDenied, parent.native() + " may be changed by another user");
    }
    const fs::path dir = parent / name;
    if (::mkdirat(parent_fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(os_error(errno, "cannot create " + dir.native()));
    }
    // Someone else's trap is refused: a link is not followed, another owner or a mode that
    // lets others in is not trusted.
    UniqueFd fd(::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &info) != 0 || !is_private(info)) {
        return support::fail(support::ErrorKind::AccessDenied, dir.native() + " is not a private directory of this user");
    }
    return dir;
}

}  // namespace

support::Result<fs::path> instance_directory() {
    if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime;

    std::optional<fs::path> cache = absolute_env("XDG_CACHE_HOME");
    if (!cache) {
        if (auto home = home_directory()) cache = *home / ".cache";
    }
    std::string cache_problem = "no home directory";
    if (cache) {
        auto dir = private_directory_in(*cache, "korvel-runtime", true);
        if (dir) return dir;
        cache_problem = dir.error().message;
    }

    // A home without a usable cache directory: the shared temp dir, where another user may
    // have taken the name first, and is then refused.
    std::error_code ec;
    auto temp = fs::temp_directory_path(ec);
    if (ec) return support::fail(support::ErrorKind::Os, cache_problem + "; no temp directory: " + ec.message(), ec.value());
    auto dir = private_directory_in(temp, "korvel-runtime-" + std::to_string(::geteuid()), false);
    if (!dir) {
        auto error = dir.error();
        error.message = cache_problem + "; " + error.message;
        return std::unexpected(error);
    }
    return dir;
}

AbstractSocketName abstract_socket_name(std::string_view name) {
    AbstractSocketName result;
    result.address.sun_family = AF_UNIX;
    // The leading NUL puts the name in the abstract namespace; the length, not a NUL, ends it.
    std::string text = "korvel-" + std::to_string(::geteuid()) + "-" + std::string(name);
    std::size_t size = std::min(text.size(), sizeof(result.address.sun_path) - 1);
    std::memcpy(result.address.sun_path + 1, text.data(), size);
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    return result;
}

}  // namespace korvel::platform
