/*
 * Creates folders that only the current user and the system account may enter, and writes new
 * files that never replace an existing entry. For a folder, the process token yields the user's
 * SID, the SID goes into an access list, and the list is applied in the same call that creates the
 * randomly named folder. A NewFile is created, written in any number of pieces and then closed;
 * closing it explicitly is the way to learn of a failure at that step.
 */
#include "platform/private_files.hpp"

#include <windows.h>
#include <sddl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/secure_random.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {
namespace {

constexpr int kFolderAttempts = 100;
constexpr std::wstring_view kNameCharacters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

support::Error failed(DWORD code, std::string_view what, const std::filesystem::path& path) {
    return os_error(static_cast<int>(code), std::string(what) + " " + win32::utf8_from_wide(path.native()));
}

// The SID of the user this process runs as, in its string form.
support::Result<std::wstring> user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return std::unexpected(os_error(static_cast<int>(GetLastError()), "cannot open the process token"));
    win32::UniqueHandle token(raw);
    DWORD size = 0;
    // Called without a buffer, this is expected to fail; it only reports the size needed, so the
    // check below is on size and not on the result.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::unexpected(os_error(static_cast<int>(GetLastError()), "cannot read the token's user"));
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::unexpected(os_error(static_cast<int>(GetLastError()), "cannot read the token's user"));
    LPWSTR text = nullptr;
    // The SID lies inside buffer, which therefore has to live until the text has been made.
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return std::unexpected(os_error(static_cast<int>(GetLastError()), "cannot write the user's SID"));
    win32::LocalBuffer<wchar_t> owned(text);
    return std::wstring(owned.get());
}

// An access list of the folder's own, inherited from nothing ("P"): full access for this
// user, and for the system account, which the Windows Installer service runs as.
support::Result<win32::LocalBuffer<void>> private_folder_descriptor() {
    auto sid = user_sid();
    if (!sid) return std::unexpected(std::move(sid.error()));
    // OICI passes both entries on to files and folders made inside, so these need no access list
    // of their own.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
        return std::unexpected(os_error(static_cast<int>(GetLastError()), "cannot build the folder's access list"));
    return win32::LocalBuffer<void>(raw);
}

}  // namespace

support::Result<std::filesystem::path> create_private_folder(const std::filesystem::path& parent,
                                                            std::string_view prefix) {
    const std::wstring wide_prefix = win32::wide_from_utf8(prefix);
    auto descriptor = private_folder_descriptor();
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    // Only points at the descriptor, which has to stay alive through every attempt below.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
    // Only a name already taken leads to another attempt; any other failure ends the loop at once.
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        std::array<std::uint8_t, 6> random{};
        if (auto filled = fill_secure_random(random); !filled) return std::unexpected(filled.error());
        // Starts again from the prefix on each attempt, then gains six characters: a byte of 200
        // gives 200 % 62 = 14, the letter O.
        std::wstring name = wide_prefix;
        // 62 characters: the bias of a byte modulo 62 does not matter for a unique name.
        for (std::uint8_t byte : random) name += kNameCharacters[byte % kNameCharacters.size()];
        const std::filesystem::path folder = parent / name;
        // Created with its own access list: whatever the parent grants, only the user gets in.
        if (CreateDirectoryW(folder.c_str(), &attributes)) return folder;
        // Read at once, before another system call can overwrite it.
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS) return std::unexpected(failed(code, "cannot create", folder));
    }
    return support::fail(support::ErrorKind::Other,
                         "no free name for a folder in " + win32::utf8_from_wide(parent.native()));
}

// The path is kept only so that later errors can name the file.
struct NewFile::Handle {
    win32::UniqueHandle file;
    std::filesystem::path path;
};

NewFile::NewFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here, below Handle, because destroying the unique_ptr needs the complete type. A
// moved-from NewFile has a null handle_, which write and close both check for.
NewFile::NewFile(NewFile&&) noexcept = default;
NewFile& NewFile::operator=(NewFile&&) noexcept = default;
NewFile::~NewFile() = default;

support::Result<NewFile> NewFile::create(const std::filesystem::path& path, bool) {
    // CREATE_NEW fails on any existing entry, a link or junction included.
    win32::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return std::unexpected(failed(GetLastError(), "cannot create", path));
    return NewFile(std::make_unique<Handle>(Handle{std::move(file), path}));
}

// WriteFile counts in 32 bits, so large input goes out in chunks of at most 1 GiB: 2.5 GiB takes
// at least three calls. Each round drops only what was reported written, so a short write
// continues from there. After an error, the earlier chunks stay in the file.
support::Result<void> NewFile::write(std::string_view bytes) {
    if (!handle_ || !handle_->file) return support::fail(support::ErrorKind::InvalidInput, "the file is closed");
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(handle_->file.get(), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(failed(GetLastError(), "cannot write", handle_->path));
        }
        bytes.remove_prefix(written);
    }
    return {};
}

// Closing twice, or closing a moved-from object, succeeds and does nothing.
support::Result<void> NewFile::close() {
    if (!handle_ || !handle_->file) return {};
    // Given up before CloseHandle, so that the destructor cannot close the same handle again, even
    // after a failure.
    HANDLE file = handle_->file.release();
    if (!CloseHandle(file)) return std::unexpected(failed(GetLastError(), "cannot write", handle_->path));
    return {};
}

}  // namespace korvel::platform
