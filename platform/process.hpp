#pragma once
// Child processes: start with a working directory, added environment and a stdin pipe;
// poll for the end; end a whole process tree by force.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/error.hpp"

namespace korvel::platform {

struct SpawnOptions {
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program name; argv[0] is the program path
    std::filesystem::path working_directory;  // empty: this process's own
    // Set in a copy of this process's environment, taken at the start; a name already
    // present is replaced, never doubled (names compare as the platform compares them).
    std::vector<std::pair<std::string, std::string>> env;
    bool pipe_stdin = false;  // a new pipe whose writing end the record keeps
};

// Owns the child's handles. Releasing it closes them; it neither waits for nor ends the
// child. Every child runs in a process group of its own, and its whole tree is held so that
// it can be ended, and is ended should this process end without releasing the record (a
// crash, a kill). POSIX: a keeper process of ours starts the child and is the subreaper of
// its tree alone; the end of this process ends the keeper's control socket, and the keeper
// then ends the tree. Windows: the tree is found through parent links by taskkill, and every
// child is started without a console window in a job of its own that holds its whole tree
// and that the system ends with the job.
class ChildProcess {
public:
    ChildProcess() = default;
#ifdef _WIN32
    // Closes a HANDLE; the owner of each of the record's handles.
    struct HandleCloser {
        void operator()(void* handle) const noexcept;
    };
    using OwnedHandle = std::unique_ptr<void, HandleCloser>;
    // Takes the process, primary-thread, pipe and job handles (null for none).
    ChildProcess(OwnedHandle process, OwnedHandle thread, OwnedHandle stdin_write, OwnedHandle job);
#else
    // The child (pid), the writing end of its stdin pipe (or -1), and its keeper with the
    // keeper's control socket and reports (see platform/posix/tree_keeper.hpp).
    ChildProcess(int pid, int stdin_fd, int keeper_pid, int control_fd, int status_fd);
#endif
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    int pid() const { return pid_; }
#ifdef _WIN32
    bool has_stdin() const { return stdin_write_ != nullptr; }
#else
    bool has_stdin() const { return stdin_fd_ >= 0; }
#endif
    void close_stdin();
    // Zero time-out wait: the exit status once the child has ended (it is then reaped):
    // its exit code, or 128 + the signal that ended it (on Windows: the process's exit
    // code). None while it runs or when the wait fails.
    std::optional<int> try_wait();
    // Ends the child's whole tree by force: its process group and every descendant found
    // through parent links, so a grandchild that left the group ends too. Reaps the child.
    // POSIX: the keeper ends the tree and then itself, so end_remaining_tree finds nothing.
    // On Windows: runs `taskkill /PID n /T /F` without a console window and waits for it.
    void kill_tree();
    // Once the child has ended: ends by force what is left of its tree, the processes still
    // in its process group and the daemons (in sessions of their own) that its keeper
    // adopted from it, with their descendants. Nothing outside the child's own tree is
    // touched. Reaps what it ends. On Windows: ends what is left in the child's job and
    // waits, within a bound, for it to have ended.
    void end_remaining_tree();

private:
    void release() noexcept;
#ifndef _WIN32
    void end_tree();
#endif

    int pid_ = -1;
#ifdef _WIN32
    OwnedHandle process_;
    OwnedHandle thread_;
    OwnedHandle stdin_write_;
    OwnedHandle job_;
#else
    int stdin_fd_ = -1;
    int keeper_pid_ = -1;
    int control_fd_ = -1;
    int status_fd_ = -1;
#endif
    bool reaped_ = false;
};

// The error carries the system's message with its code.
support::Result<ChildProcess> spawn_process(const SpawnOptions& options);

}  // namespace korvel::platform
