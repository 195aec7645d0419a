/*
 * Asks Windows for the temporary directory's path, growing the buffer until it fits.
 */
#include "platform/temp_directory.hpp"

#include <windows.h>

#include <string>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<std::filesystem::path> user_temp_directory() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::unexpected(os_error(static_cast<int>(GetLastError()), "cannot find the temporary directory"));
        // Too small a buffer: the length asked for counts the terminating zero.
        if (length >= buffer.size()) {
            buffer.resize(length);
            continue;
        }
        buffer.resize(length);
        return std::filesystem::path(buffer);
    }
}

}  // namespace korvel::platform
