#include "platform/detached_process.hpp"

#include <windows.h>

#include "platform/os_error.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {

support::Result<void> start_detached(const DetachedStart& start) {
    // A bare name is searched for as Windows searches ("rundll32.exe"); a path is used as it is.
    // The search looks at the command line's first item, so a bare name told another name
    // is looked up here first.
    std::wstring program = start.program.native();
    std::wstring application;
    if (start.program.has_parent_path()) {
        application = program;
    } else if (!start.argv0.empty()) {
        std::wstring found(MAX_PATH * 4, L'\0');
        DWORD length = SearchPathW(nullptr, program.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (length == 0 || length >= found.size()) {
            auto error = os_error(static_cast<int>(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER));
            error.message = "cannot start " + win32::utf8_from_wide(program) + ": " + error.message;
            return std::unexpected(error);
        }
        found.resize(length);
        application = found;
    }
    std::wstring argv0 = start.argv0.empty() ? program : win32::wide_from_utf8(start.argv0);
    std::wstring line = win32::build_command_line(argv0, start.args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                        FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
        auto error = os_error(static_cast<int>(GetLastError()));
        error.message = "cannot start " + win32::utf8_from_wide(program) + ": " + error.message;
        return std::unexpected(error);
    }
    // Nothing to collect on Windows: closing both handles lets the system forget the child.
    win32::UniqueHandle(info.hThread);
    win32::UniqueHandle(info.hProcess);
    return {};
}

}  // namespace korvel::platform
