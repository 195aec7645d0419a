#include "platform/private_files.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.hpp"
#include "platform/posix/unique_fd.hpp"

namespace korvel::platform {

support::Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent,
                                                            std::string_view prefix) {
    // Where another user may rename entries, our folder could be swapped for theirs:
    // only a parent of ours or root's that nobody else may write to, or a sticky one (/tmp).
    struct stat info{};
    if (::stat(parent.c_str(), &info) != 0) return std::unexpected(os_error(errno, "cannot inspect " + parent.native()));
    const bool others_write = (info.st_mode & 0022) != 0 && (info.st_mode & S_ISVTX) == 0;
    if (!S_ISDIR(info.st_mode) || (info.st_uid != ::geteuid() && info.st_uid != 0) || others_write) {
        return support::fail(support::ErrorKind::AccessDenied, parent.native() + " may be changed by another user");
    }
    // mkdtemp draws letters and digits, retries taken names and makes the folder 0700 in
    // the one mkdir: there is no moment in which another user could enter it.
    std::string pattern = (parent / std::string(prefix)).native() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(os_error(errno, "cannot create a folder in " + parent.native()));
    }
    return std::filesystem::path(pattern);
}

struct NewFile::Handle {
    UniqueFd fd;
    std::filesystem::path path;
};

NewFile::NewFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;

support::Result<NewFile> NewFile::create(const std::filesystem::path& path, bool runnable) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, runnable ? 0700 : 0600));
    if (!fd) return std::unexpected(os_error(errno, "cannot create " + path.native()));
    return NewFile(std::make_unique<Handle>(Handle{std::move(fd), path}));
}

support::Result<void> NewFile::write(std::string_view bytes) {
    if (!handle_ || !handle_->fd) return support::fail(support::ErrorKind::InvalidInput, "the file is closed");
    while (!bytes.empty()) {
        ssize_t written = ::write(handle_->fd.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno, "cannot write " + handle_->path.native()));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

support::Result<void> NewFile::close() {
    if (!handle_ || !handle_->fd) return {};
    int fd = handle_->fd.release();
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(os_error(errno, "cannot write " + handle_->path.native()));
    return {};
}

}  // namespace korvel::platform
