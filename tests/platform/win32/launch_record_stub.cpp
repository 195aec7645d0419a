// Stands in for a program that the shell hands something over to (rundll32.exe, an installer):
// appends its whole command line, whether it runs with a console and whether that console has
// a window, in UTF-8, to the file named by KORVEL_LAUNCH_RECORD, then ends.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    wchar_t record[4096];
    DWORD length = GetEnvironmentVariableW(L"KORVEL_LAUNCH_RECORD", record, 4096);
    if (length == 0 || length >= 4096) return 1;
    const wchar_t* line = GetCommandLineW();
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
    DWORD attached[4];
    std::string out = "cmdline=" + text + "\nconsole=" + (GetConsoleProcessList(attached, 4) > 0 ? "1" : "0") +
                      "\nconsole_window=" + (GetConsoleWindow() != nullptr ? "1" : "0") + "\n";
    // Written under another name and renamed, so that a reader never sees half of it.
    std::wstring temporary = std::wstring(record) + L".tmp";
    FILE* file = _wfopen(temporary.c_str(), L"wb");
    if (!file) return 1;
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
    return MoveFileExW(temporary.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
