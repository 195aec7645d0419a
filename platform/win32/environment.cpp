#include "platform/environment.hpp"

#include <windows.h>

#include "platform/win32/wide_text.hpp"

namespace korvel::platform {

std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = win32::wide_from_utf8(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            // An empty value and an unset variable both give 0; only the error tells them apart.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // Too small a buffer: the length asked for counts the terminating zero.
        if (length >= value.size()) {
            value.resize(length);
            continue;
        }
        value.resize(length);
        return win32::utf8_from_wide(value);
    }
}

}  // namespace korvel::platform
