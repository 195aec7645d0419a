/*
 * Asks Windows how this process was started: its arguments as UTF-8, and the resolved path of its
 * executable file.
 */
#include "platform/process_args.hpp"

#include <windows.h>
#include <shellapi.h>

#include "platform/os_error.hpp"
#include "platform/win32/module_path.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {

std::vector<std::string> process_arguments() {
    int count = 0;
    // The pointer array and the strings it points to are one LocalAlloc block, so a single free
    // releases both, after each string has been copied into args.
    win32::LocalBuffer<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> args;
    if (!argv) return args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(win32::utf8_from_wide(argv.get()[i]));
    return args;
}

support::Result<std::filesystem::path> current_executable() {
    auto module = win32::module_file_name();
    if (!module) return std::unexpected(module.error());
    // Opened for no access at all: only its final name is read.
    win32::UniqueHandle file(CreateFileW(module->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::unexpected(os_error(static_cast<int>(GetLastError())));
    // MAX_PATH is only a first guess. If the answer is 300, the buffer grows to 300 and the next
    // call returns 299, the length without the NUL, which passes the test below.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::unexpected(os_error(static_cast<int>(GetLastError())));
        // Too small a buffer is answered with the size needed, the terminating NUL included.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        // Bounds the growth: an extended Windows path has about 32,767 characters at most, plus
        // its NUL.
        if (length > 32768) return std::unexpected(os_error(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(length);
    }
}

}  // namespace korvel::platform
