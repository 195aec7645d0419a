#include "platform/private_directory.hpp"

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/win32/unique_handle.hpp"

namespace korvel::platform {
namespace {

support::Error last_error(std::string_view what) { return os_error(static_cast<int>(GetLastError()), what); }

// The SID of the user this process runs as, in its string form.
support::Result<std::wstring> user_sid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::unexpected(last_error("cannot open the process token"));
    win32::UniqueHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::unexpected(last_error("cannot read the token's user"));
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::unexpected(last_error("cannot read the token's user"));
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return std::unexpected(last_error("cannot write the user's SID"));
    win32::LocalBuffer<wchar_t> owned(text);
    return std::wstring(owned.get());
}

}  // namespace

support::Result<std::filesystem::path> user_temp_directory() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::unexpected(last_error("cannot find the temporary directory"));
        // Too small a buffer: the length asked for counts the terminating zero.
        if (length >= buffer.size()) {
            buffer.resize(length);
            continue;
        }
        buffer.resize(length);
        return std::filesystem::path(buffer);
    }
}

support::Result<bool> create_private_directory(const std::filesystem::path& path) {
    auto sid = user_sid();
    if (!sid) return std::unexpected(std::move(sid.error()));
    // Protected ("P"): nothing inherited from the parent. Full access for the user, and for
    // the system account, which the Windows Installer service runs as.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
        return std::unexpected(last_error("cannot build the folder's access list"));
    win32::LocalBuffer<void> descriptor(raw);
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    if (CreateDirectoryW(path.c_str(), &attributes)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS) return false;
    return std::unexpected(last_error("cannot create " + path.string()));
}

}  // namespace korvel::platform
