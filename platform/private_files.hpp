#pragma once
// A folder that only this user may enter, and files written new into it: what an installer
// is started from, so that no other user can have put anything there or replaced it.

#include <filesystem>
#include <memory>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

// A new folder in parent named prefix and 6 random letters or digits, made in one step with
// access for this user alone (POSIX: mode 0700 from its creation, as mkdtemp; Windows: an
// access list of its own, inherited from nothing, for the user and the system account). A
// name that exists is drawn again.
// POSIX refuses a parent in which another user could rename the folder away: one owned by
// someone but this user or root, or writable by others without the sticky bit.
support::Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent,
                                                            std::string_view prefix);

// A file that did not exist before: creation fails on any entry of that name, a link
// included, so nothing is written through someone else's file. Only the owner may read or
// write it, and run it when runnable.
class NewFile {
public:
    NewFile(NewFile&&) noexcept;
    NewFile& operator=(NewFile&&) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    static support::Result<NewFile> create(const std::filesystem::path& path, bool runnable);
    // All of bytes, or the failure.
    support::Result<void> write(std::string_view bytes);
    // Ends the file; a failure here means it may be incomplete.
    support::Result<void> close();

private:
    struct Handle;
    explicit NewFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace korvel::platform
