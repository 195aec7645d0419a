/*
 * Writes bytes unchanged to the standard error handle, dropping the rest silently at the first
 * failure.
 */
#include "platform/standard_error.hpp"

#include <windows.h>

namespace korvel::platform {

void write_to_stderr(std::string_view text) noexcept {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;  // a windowed start has none
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
        // A write may take only part of the chunk; one that takes nothing ends the loop, which
        // would otherwise never finish.
        if (!WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
        text.remove_prefix(written);
    }
}

}  // namespace korvel::platform
