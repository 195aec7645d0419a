#include "platform/installer_start.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide_text.hpp"

namespace korvel::platform {

void start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += arguments[i];
    }
    const std::wstring parameters = win32::wide_from_utf8(joined);
    // No owner window, no working directory; the result is not examined.
    (void)ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOW);
}

}  // namespace korvel::platform
