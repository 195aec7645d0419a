#include "platform/win32/module_path.hpp"

#include <windows.h>

#include "platform/os_error.hpp"

namespace korvel::platform::win32 {

support::Result<std::wstring> module_file_name() {
    // Beyond the longest path Windows can name there is nothing more to wait for.
    constexpr std::size_t kLimit = 32768;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::unexpected(os_error(static_cast<int>(GetLastError())));
        // A truncated path fills the buffer exactly (with ERROR_INSUFFICIENT_BUFFER).
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        if (buffer.size() >= kLimit) return std::unexpected(os_error(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace korvel::platform::win32
