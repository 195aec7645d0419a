#pragma once
// The job objects that this process's children run in, each holding one child's whole tree,
// so that a process whose parent has ended can still be recognised as one of ours.

#include <windows.h>

#include "platform/win32/unique_handle.hpp"

namespace korvel::platform::win32 {

// A job that ends every process in it when its last handle is closed, so that a child's tree
// does not outlive a process that ends without releasing it.
UniqueHandle create_child_job();

// Lets the processes in job outlive its handle: a record released on purpose leaves its
// child running.
void keep_job_processes_at_close(HANDLE job);

// The registry does not own the handles: a job is added once its child runs in it and
// removed before its handle is closed.
void register_child_job(HANDLE job);
void unregister_child_job(HANDLE job);

// True when process runs in one of the registered jobs.
bool in_child_job(HANDLE process);

}  // namespace korvel::platform::win32
