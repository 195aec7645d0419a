/*
 * Answers whether a path is a directory through stat, and walks a directory with opendir and
 * readdir. A DirectoryListing owns its DIR* alone: moves hand it over, and it is closed once, by
 * next() at the end or by the destructor or a move assignment before that.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<FileAttributes> read_attributes(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(os_error(errno));
    return FileAttributes{.is_directory = S_ISDIR(info.st_mode)};
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    if (this != &other) {
        if (handle_) closedir(static_cast<DIR*>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DirectoryListing::~DirectoryListing() {
    if (handle_) closedir(static_cast<DIR*>(handle_));
}

support::Result<DirectoryListing> DirectoryListing::open(const std::filesystem::path& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) return std::unexpected(os_error(errno));
    return DirectoryListing(dir);
}

std::optional<std::string> DirectoryListing::next() {
    // Also the state after the end or after a move, so further calls keep returning none.
    if (!handle_) return std::nullopt;
    for (;;) {
        // readdir signals both the end and an error by nullptr; either ends the listing.
        dirent* entry = readdir(static_cast<DIR*>(handle_));
        if (!entry) {
            closedir(static_cast<DIR*>(handle_));
            // Cleared so that the destructor does not close the stream a second time.
            handle_ = nullptr;
            return std::nullopt;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // Copied out, because the next readdir may overwrite the entry.
        return std::string(entry->d_name);
    }
}

}  // namespace korvel::platform
