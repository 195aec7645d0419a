#include "platform/win32/full_path.hpp"

#include <windows.h>

#include "platform/os_error.hpp"

namespace korvel::platform::win32 {

support::Result<std::wstring> full_path(const std::wstring& path) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return std::unexpected(os_error(static_cast<int>(GetLastError())));
        // Too small: length is the size needed, its terminating NUL included.
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length);
    }
}

}  // namespace korvel::platform::win32
