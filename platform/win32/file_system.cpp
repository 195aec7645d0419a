/*
 * Tells whether a path is a directory and lists a directory's entry names as UTF-8. A listing owns
 * a heap-allocated Search through an untyped pointer: open creates it with the first entry already
 * read, and next hands out one name per call. A null pointer marks a listing that has ended or was
 * moved from.
 */
#include "platform/file_system.hpp"

#include <windows.h>

#include <memory>
#include <utility>

#include "platform/os_error.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {
namespace {

// A find handle must be closed with FindClose, not CloseHandle, hence an owner of its own.
struct FindCloser {
    void operator()(HANDLE find) const { FindClose(find); }
};
using UniqueFind = std::unique_ptr<void, FindCloser>;

// FindFirstFileW hands out the first entry with the handle; it waits here for next().
struct Search {
    UniqueFind find;
    WIN32_FIND_DATAW pending{};
    bool has_pending = false;
};

// Deleting the Search closes its find handle as well. Null is accepted, and the pointer is nulled
// so that a later next or the destructor finds nothing left to free.
void close_search(void*& handle) {
    delete static_cast<Search*>(handle);
    handle = nullptr;
}

}  // namespace

// Backup semantics are what lets CreateFileW open a directory; without them only files could be
// examined.
support::Result<FileAttributes> read_attributes(const std::filesystem::path& path) {
    // Opening the entry (no access asked) follows links; the attributes are then the target's.
    win32::UniqueHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::unexpected(os_error(static_cast<int>(GetLastError())));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(os_error(static_cast<int>(GetLastError())));
    return FileAttributes{.is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

DirectoryListing::DirectoryListing(DirectoryListing&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DirectoryListing& DirectoryListing::operator=(DirectoryListing&& other) noexcept {
    if (this != &other) {
        close_search(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DirectoryListing::~DirectoryListing() { close_search(handle_); }

support::Result<DirectoryListing> DirectoryListing::open(const std::filesystem::path& path) {
    // A file's path with "\*" appended names nothing, so a file cannot be listed.
    std::filesystem::path pattern = path / L"*";
    auto search = std::make_unique<Search>();
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &search->pending, FindExSearchNameMatch,
                                   nullptr, 0);
    // Failure is INVALID_HANDLE_VALUE, not null, so the handle goes to its owner only after this
    // check; otherwise FindClose would run on it.
    if (find == INVALID_HANDLE_VALUE) return std::unexpected(os_error(static_cast<int>(GetLastError())));
    search->find.reset(find);
    search->has_pending = true;
    return DirectoryListing(search.release());
}

std::optional<std::string> DirectoryListing::next() {
    auto* search = static_cast<Search*>(handle_);
    if (!search) return std::nullopt;
    for (;;) {
        if (!search->has_pending) {
            // The end and a failed read alike end the listing.
            if (!FindNextFileW(search->find.get(), &search->pending)) {
                close_search(handle_);
                return std::nullopt;
            }
        }
        // Cleared before the name is tested, so that skipping "." or ".." makes the loop fetch a
        // new entry instead of meeting the same one forever.
        search->has_pending = false;
        std::wstring_view name(search->pending.cFileName);
        if (name == L"." || name == L"..") continue;
        return win32::utf8_from_wide(name);
    }
}

}  // namespace korvel::platform
