// Taken for the system's taskkill by the tests in this directory (a test takes the system's
// programs from its own folder where a stand-in lies there), since wine's taskkill has no /T.
// Appends its arguments, whether it runs with a console and whether that console has a window
// to the file named by KORVEL_TASKKILL_RECORD, waits a moment (so that a caller that does not
// wait for it would be seen), then ends the process named by /PID and, with /T, every process
// descending from it through parent links. With KORVEL_TASKKILL_REFUSE set it ends nothing and
// exits with 1, as a taskkill that was refused does.

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Wine hands out a process id again as soon as its process is gone, and the tests run side by
// side: a parent link may name an id that now belongs to some other test's program. So a
// process counts as a child only if it was created after its parent, and it is ended through
// the handle that was checked, never through its id again.
struct Victim {
    HANDLE handle;
    ULONGLONG created;
};

bool open_victim(DWORD pid, Victim& victim) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        CloseHandle(process);
        return false;
    }
    victim = {process, (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime};
    return true;
}

std::vector<Victim> descendants(DWORD root, ULONGLONG root_created) {
    std::vector<PROCESSENTRY32W> all;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) all.push_back(entry);
    CloseHandle(snapshot);
    std::vector<Victim> tree;
    std::set<DWORD> seen{root};
    std::vector<std::pair<DWORD, ULONGLONG>> pending{{root, root_created}};
    while (!pending.empty()) {
        auto [parent, parent_created] = pending.back();
        pending.pop_back();
        for (const auto& process : all) {
            if (process.th32ParentProcessID != parent || seen.contains(process.th32ProcessID)) continue;
            Victim victim;
            if (!open_victim(process.th32ProcessID, victim)) continue;
            if (victim.created < parent_created) {
                CloseHandle(victim.handle);
                continue;
            }
            seen.insert(process.th32ProcessID);
            tree.push_back(victim);
            pending.emplace_back(process.th32ProcessID, victim.created);
        }
    }
    return tree;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t record[4096];
    DWORD length = GetEnvironmentVariableW(L"KORVEL_TASKKILL_RECORD", record, 4096);
    if (length > 0 && length < 4096) {
        if (FILE* file = _wfopen(record, L"ab")) {
            for (int i = 1; i < argc; ++i) std::fprintf(file, "arg=%ls\n", argv[i]);
            DWORD attached[4];
            std::fprintf(file, "console=%d\n", GetConsoleProcessList(attached, 4) > 0 ? 1 : 0);
            std::fprintf(file, "console_window=%d\n", GetConsoleWindow() != nullptr ? 1 : 0);
            std::fclose(file);
        }
    }
    Sleep(300);
    if (GetEnvironmentVariableW(L"KORVEL_TASKKILL_REFUSE", nullptr, 0) > 0) return 1;
    DWORD pid = 0;
    bool tree = false;
    for (int i = 1; i < argc; ++i) {
        if (_wcsicmp(argv[i], L"/PID") == 0 && i + 1 < argc) pid = std::wcstoul(argv[++i], nullptr, 10);
        else if (_wcsicmp(argv[i], L"/T") == 0) tree = true;
    }
    if (pid == 0) return 1;
    Victim root;
    if (!open_victim(pid, root)) return 128;
    std::vector<Victim> victims;
    if (tree) victims = descendants(pid, root.created);
    TerminateProcess(root.handle, 1);
    CloseHandle(root.handle);
    for (const Victim& victim : victims) {
        TerminateProcess(victim.handle, 1);
        CloseHandle(victim.handle);
    }
    return 0;
}
