#include "platform/process_tree.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <optional>
#include <unordered_map>

#include "platform/win32/child_jobs.hpp"
#include "platform/win32/unique_handle.hpp"

namespace korvel::platform {
namespace {

// Far beyond any real chain of parents; only guards the walk against a loop of stale ids.
constexpr int kMaxAncestors = 4096;

std::optional<ULONGLONG> creation_time(DWORD pid) {
    win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Follows parent links up to this process. A parent id outlives its process on Windows and
// may be given to a later one, so a link to a process made after its child is stale.
bool descends_through_parents(DWORD pid, DWORD self) {
    std::unordered_map<DWORD, DWORD> parents;
    {
        win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) return false;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
            parents[entry.th32ProcessID] = entry.th32ParentProcessID;
    }
    DWORD current = pid;
    auto current_created = creation_time(current);
    for (int step = 0; step < kMaxAncestors && current_created; ++step) {
        auto parent = parents.find(current);
        if (parent == parents.end() || parent->second == 0 || parent->second == current) return false;
        auto parent_created = creation_time(parent->second);
        if (!parent_created || *parent_created > *current_created) return false;
        if (parent->second == self) return true;
        current = parent->second;
        current_created = parent_created;
    }
    return false;
}

}  // namespace

support::Result<void> keep_orphaned_descendants() {
    // Nothing to switch on: every child starts in a job of its own, which keeps its whole
    // tree, orphans included, whatever becomes of their parents.
    return {};
}

void reap_adopted_zombies() noexcept {
    // Windows keeps no ended process for its parent to collect: a closed handle is the end.
}

bool is_own_descendant(int pid) {
    const DWORD self = GetCurrentProcessId();
    if (pid <= 0 || static_cast<DWORD>(pid) == self) return false;
    // Some systems (wine) want the full query right to tell job membership; a protected
    // process grants only the limited one.
    win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process)
        process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process || WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;
    return win32::in_child_job(process.get()) || descends_through_parents(static_cast<DWORD>(pid), self);
}

}  // namespace korvel::platform
