#include "platform/posix/tree_keeper.hpp"
#include "platform/tree_keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>

#include "platform/os_error.hpp"
#include "platform/posix/own_children.hpp"
#include "platform/posix/spawn_attributes.hpp"
#include "platform/posix/process_table.hpp"
#include "platform/posix/unique_fd.hpp"

namespace korvel::platform::posix {
namespace {

constexpr char kKeeperMode[] = "--korvel-tree-keeper";
// Where the keeper finds its two channels.
constexpr int kControlFd = 3;
constexpr int kStatusFd = 4;

// The keeper's reports, one fixed-size message each (well below PIPE_BUF, so never split).
constexpr char kStarted = 'S';      // value: the child's pid
constexpr char kStartFailed = 'F';  // value: errno
constexpr char kChildEnded = 'X';   // value: its exit status

struct Report {
    char tag = 0;
    std::int32_t value = 0;
};
constexpr std::size_t kReportBytes = 1 + sizeof(std::int32_t);

// The keeper is our own program, so these only guard against one that hangs: its start
// (an exec of this executable) and its end of a tree that was frozen before it was killed.
constexpr int kKeeperStartLimitMs = 20000;
constexpr int kKeeperEndLimitMs = 10000;

void write_report(int fd, char tag, std::int32_t value) noexcept {
    char bytes[kReportBytes];
    bytes[0] = tag;
    std::memcpy(bytes + 1, &value, sizeof value);
    while (::write(fd, bytes, sizeof bytes) < 0 && errno == EINTR) {
    }
}

std::optional<Report> read_report(int fd) {
    char bytes[kReportBytes];
    ssize_t got;
    do {
        got = ::read(fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
    Report report;
    report.tag = bytes[0];
    std::memcpy(&report.value, bytes + 1, sizeof report.value);
    return report;
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

// Stops, then kills every process below this one, asking again after each round of stops
// until it finds nothing new: a stopped process cannot fork, and a parent killed before its
// children were found would hand them on and hide them from the parent links.
void freeze_and_kill_descendants() {
    const int self = getpid();
    std::set<int> frozen;
    for (int round = 0; round < 16; ++round) {
        bool grew = false;
        for (int pid : ProcessTable::take().descendants_of(self)) {
            if (frozen.insert(pid).second) {
                kill(pid, SIGSTOP);
                grew = true;
            }
        }
        if (!grew) break;
    }
    for (int pid : frozen) kill(pid, SIGKILL);
}

// Everything killed comes to this process, the subreaper, in the end.
void collect_everything() {
    for (;;) {
        pid_t pid = waitpid(-1, nullptr, 0);
        if (pid < 0 && errno != EINTR) return;  // ECHILD: nothing left
    }
}

[[noreturn]] void end_tree_and_exit() {
    try {
        freeze_and_kill_descendants();
    } catch (...) {
        // Without a table nothing more can be found; what was killed is still collected.
    }
    collect_everything();
    _exit(0);
}

}  // namespace

void run_tree_keeper(int argc, char** argv, char** envp) {
    // Should this process go unnoticed, its reports fall on the floor instead of ending it.
    signal(SIGPIPE, SIG_IGN);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        write_report(kStatusFd, kStartFailed, errno);
        _exit(0);
    }
    // Child ends, and the signals that would otherwise end the keeper before the tree, come
    // through one descriptor.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&handled, sig);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    fcntl(kControlFd, F_SETFD, FD_CLOEXEC);
    fcntl(kStatusFd, F_SETFD, FD_CLOEXEC);

    pid_t child = -1;
    int error = EINVAL;
    if (argc > 2) {
        const CleanSpawnAttributes attr(ProcessGroup::OwnGroup);
        error = posix_spawn(&child, argv[2], nullptr, attr.get(), argv + 2, envp);
    }
    if (error == 0 && signals < 0) {
        error = errno;
        kill(child, SIGKILL);
        collect_everything();
    }
    if (error != 0) {
        write_report(kStatusFd, kStartFailed, error);
        _exit(0);
    }
    write_report(kStatusFd, kStarted, child);
    // The child has its own copy of the standard input; this one would only keep it open.
    if (int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC); null_fd >= 0) {
        if (null_fd != STDIN_FILENO) {
            dup2(null_fd, STDIN_FILENO);
            close(null_fd);
        }
    }

    bool released = false;
    bool child_reported = false;
    for (;;) {
        // Collects what has ended; once released, the end of the whole tree ends the keeper.
        for (;;) {
            int status = 0;
            pid_t ended = waitpid(-1, &status, WNOHANG);
            if (ended < 0 && errno == EINTR) continue;
            if (ended < 0 && released) _exit(0);
            if (ended <= 0) break;
            if (ended == child && !child_reported) {
                child_reported = true;
                write_report(kStatusFd, kChildEnded, exit_status(status));
            }
        }
        pollfd fds[2] = {{signals, POLLIN, 0}, {released ? -1 : kControlFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            end_tree_and_exit();
        }
        if (fds[0].revents != 0) {
            signalfd_siginfo info;
            bool asked_to_end = false;
            while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo != SIGCHLD) asked_to_end = true;
            }
            if (asked_to_end) end_tree_and_exit();
        }
        if (fds[1].revents != 0) {
            char request = 0;
            ssize_t got = read(kControlFd, &request, 1);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // The end of the socket: whoever started us has gone, by a crash or a kill too.
            if (got <= 0 || request != kRelease) end_tree_and_exit();
            released = true;
            close(kControlFd);
        }
    }
}

namespace {

// Runs before main (and before this program's own static objects): a keeper never becomes
// the program it was started from.
__attribute__((constructor(101), used)) void enter_keeper_mode(int argc, char** argv, char** envp) {
    if (argc >= 2 && argv && argv[1] && std::strcmp(argv[1], kKeeperMode) == 0) run_tree_keeper(argc, argv, envp);
}

// The keeper program beside this executable (the installed shell has one), else this very
// executable in its keeper mode, even once an update has replaced the file.
std::string keeper_program() {
    std::error_code ec;
    auto beside = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "korvel-tree-keeper";
    if (!ec && access(beside.c_str(), X_OK) == 0) return beside.string();
    return "/proc/self/exe";
}

// Our descriptors above the ones the keeper is given, so that none is its own target.
UniqueFd above_targets(int fd) {
    UniqueFd original(fd);
    if (fd < 0) return original;
    return UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 10));
}

std::vector<char*> c_array(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void collect_keeper(int keeper_pid) {
    auto lock = own_children().lock();
    while (waitpid(keeper_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    own_children().remove(keeper_pid);
}

// Waits until the keeper has closed its end of the reports (it has ended), or the limit.
bool wait_for_keeper_end(int status_fd, int limit_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{status_fd, POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char drained[64];
        ssize_t got = read(status_fd, drained, sizeof drained);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
}

}  // namespace

support::Result<KeptChild> start_kept_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                            const std::filesystem::path& cwd, int stdin_fd) {
    if (argv.empty()) return std::unexpected(os_error(EINVAL));
    int sockets[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return std::unexpected(os_error(errno));
    UniqueFd control(sockets[0]);
    UniqueFd keeper_control = above_targets(sockets[1]);
    int pipe_fds[2] = {-1, -1};
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
    UniqueFd status(pipe_fds[0]);
    UniqueFd keeper_status = above_targets(pipe_fds[1]);
    UniqueFd keeper_stdin = stdin_fd >= 0 ? above_targets(fcntl(stdin_fd, F_DUPFD_CLOEXEC, 0)) : UniqueFd();
    if (!keeper_control || !keeper_status || (stdin_fd >= 0 && !keeper_stdin)) return std::unexpected(os_error(errno));

    std::vector<std::string> keeper_args{"korvel-tree-keeper", kKeeperMode};
    keeper_args.insert(keeper_args.end(), argv.begin(), argv.end());
    std::vector<std::string> env_texts = env;
    std::vector<char*> keeper_argv = c_array(keeper_args);
    std::vector<char*> envp = c_array(env_texts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keeper_stdin) posix_spawn_file_actions_adddup2(&actions, keeper_stdin.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, keeper_control.get(), kControlFd);
    posix_spawn_file_actions_adddup2(&actions, keeper_status.get(), kStatusFd);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // A group of its own, so a terminal's interrupt reaches only this process, which then
    // stops the tree in order.
    const CleanSpawnAttributes attr(ProcessGroup::OwnGroup);

    const std::string program = keeper_program();
    pid_t keeper = -1;
    int error = 0;
    {
        auto lock = own_children().lock();
        error = posix_spawn(&keeper, program.c_str(), &actions, attr.get(), keeper_argv.data(), envp.data());
        if (error == 0) own_children().add(keeper);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::unexpected(os_error(error));
    keeper_control.reset();
    keeper_status.reset();
    keeper_stdin.reset();

    pollfd ready{status.get(), POLLIN, 0};
    int polled;
    do {
        polled = poll(&ready, 1, kKeeperStartLimitMs);
    } while (polled < 0 && errno == EINTR);
    auto report = polled > 0 ? read_report(status.get()) : std::nullopt;
    if (!report || report->tag != kStarted) {
        if (!report) kill(keeper, SIGKILL);
        collect_keeper(keeper);
        if (report && report->tag == kStartFailed) return std::unexpected(os_error(report->value));
        return std::unexpected(os_error(polled == 0 ? ETIMEDOUT : EIO, "the process keeper did not start"));
    }
    fcntl(status.get(), F_SETFL, fcntl(status.get(), F_GETFL) | O_NONBLOCK);
    return KeptChild{report->value, keeper, control.release(), status.release()};
}

std::optional<int> read_child_end(int status_fd) {
    auto report = read_report(status_fd);
    if (!report || report->tag != kChildEnded) return std::nullopt;
    return report->value;
}

void end_kept_tree(int keeper_pid, int control_fd, int status_fd) {
    const char request = kEndTree;
    (void)send(control_fd, &request, 1, MSG_NOSIGNAL);
    if (!wait_for_keeper_end(status_fd, kKeeperEndLimitMs)) kill(keeper_pid, SIGKILL);
    collect_keeper(keeper_pid);
}

}  // namespace korvel::platform::posix

extern char** environ;

namespace korvel::platform {

void run_tree_keeper_program(int argc, char** argv) { posix::run_tree_keeper(argc, argv, environ); }

}  // namespace korvel::platform
