#pragma once
// File attributes with links followed, and a directory listing entry by entry.

#include <filesystem>
#include <optional>
#include <string>

#include "support/error.hpp"

namespace korvel::platform {

struct FileAttributes {
    bool is_directory = false;
};

// The attributes of the entry that path names, links followed to their target. Fails when
// the entry or a link's target is missing or cannot be examined.
support::Result<FileAttributes> read_attributes(const std::filesystem::path& path);

// An open directory. Entry names come one by one, "." and ".." left out; a read error ends
// the listing as if it were complete.
class DirectoryListing {
public:
    DirectoryListing(DirectoryListing&& other) noexcept;
    DirectoryListing& operator=(DirectoryListing&& other) noexcept;
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing();

    static support::Result<DirectoryListing> open(const std::filesystem::path& path);
    // The next entry's name (its last component, as stored), or none at the end.
    std::optional<std::string> next();

private:
    explicit DirectoryListing(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;  // DIR* (on Windows: the search handle and its pending entry)
};

}  // namespace korvel::platform
