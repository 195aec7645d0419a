/*
 * Creates jobs that end their processes on close and keeps a list of registered job handles, which
 * in_child_job searches; one mutex guards each use of the list. Unregistering must come before
 * closing, or a later search would query a stale handle.
 */
#include "platform/win32/child_jobs.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace korvel::platform::win32 {
namespace {

std::mutex jobs_mutex;
std::vector<HANDLE>& jobs() {
    static std::vector<HANDLE> registered;
    return registered;
}

}  // namespace

UniqueHandle create_child_job() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        // Closing the handle may change the thread's last error, so the code is saved and put back
        // for the caller, who gets a null handle.
        DWORD error = GetLastError();
        job.reset();
        SetLastError(error);
    }
    return job;
}

void keep_job_processes_at_close(HANDLE job) {
    // Zeroed limits carry no flags, so setting them takes kill-on-close off.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

void register_child_job(HANDLE job) {
    std::lock_guard lock(jobs_mutex);
    jobs().push_back(job);
}

void unregister_child_job(HANDLE job) {
    std::lock_guard lock(jobs_mutex);
    std::erase(jobs(), job);
}

bool in_child_job(HANDLE process) {
    std::lock_guard lock(jobs_mutex);
    return std::any_of(jobs().begin(), jobs().end(), [&](HANDLE job) {
        BOOL inside = FALSE;
        return IsProcessInJob(process, job, &inside) && inside;
    });
}

}  // namespace korvel::platform::win32
