#include <windows.h>

#include <string>

#include "platform/os_error.hpp"
#include "platform/win32/system_programs.hpp"

namespace korvel::platform::win32 {

support::Result<std::filesystem::path> system_folder() {
    std::wstring folder(MAX_PATH, L'\0');
    for (;;) {
        UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
        if (length == 0) return std::unexpected(os_error(static_cast<int>(GetLastError())));
        // Too small a buffer: the answer is the size needed, its NUL included.
        if (length < folder.size()) {
            folder.resize(length);
            return std::filesystem::path(folder);
        }
        folder.resize(length);
    }
}

}  // namespace korvel::platform::win32
