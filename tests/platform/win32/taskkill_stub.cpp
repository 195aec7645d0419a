// Found before the system's taskkill by the tests in this directory (a program's own directory
// is searched first), since wine's taskkill has no /T. Appends its arguments and whether it got
// a console window to the file named by KORVEL_TASKKILL_RECORD, waits a moment (so that a
// caller that does not wait for it would be seen), then ends the process named by /PID and,
// with /T, every process descending from it through parent links.

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

std::set<DWORD> descendants(DWORD root) {
    std::vector<PROCESSENTRY32W> all;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) all.push_back(entry);
    CloseHandle(snapshot);
    std::set<DWORD> tree;
    std::vector<DWORD> pending{root};
    while (!pending.empty()) {
        DWORD parent = pending.back();
        pending.pop_back();
        for (const auto& process : all) {
            if (process.th32ParentProcessID == parent && process.th32ProcessID != root &&
                tree.insert(process.th32ProcessID).second)
                pending.push_back(process.th32ProcessID);
        }
    }
    return tree;
}

void end_process(DWORD pid) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t record[4096];
    DWORD length = GetEnvironmentVariableW(L"KORVEL_TASKKILL_RECORD", record, 4096);
    if (length > 0 && length < 4096) {
        if (FILE* file = _wfopen(record, L"ab")) {
            for (int i = 1; i < argc; ++i) std::fprintf(file, "arg=%ls\n", argv[i]);
            std::fprintf(file, "console_window=%d\n", GetConsoleWindow() != nullptr ? 1 : 0);
            std::fclose(file);
        }
    }
    Sleep(300);
    DWORD pid = 0;
    bool tree = false;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/PID") == 0 && i + 1 < argc) pid = std::wcstoul(argv[++i], nullptr, 10);
        else if (_wcsicmp(argv[i], L"/T") == 0) tree = true;
    }
    if (pid == 0) return 1;
    std::set<DWORD> victims;
    if (tree) victims = descendants(pid);
    end_process(pid);
    for (DWORD victim : victims) end_process(victim);
    return 0;
}
