#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "platform/os_error.hpp"
#include "platform/posix/own_children.hpp"
#include "platform/posix/process_table.hpp"
#include "platform/posix/unique_fd.hpp"

extern char** environ;

namespace korvel::platform {
namespace {

// The pipe end handed to the child must not sit on 0..2, where dup2 onto 0 would be a
// no-op that leaves close-on-exec set.
UniqueFd move_above_standard_fds(UniqueFd fd) {
    if (!fd || fd.get() > 2) return fd;
    return UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
}

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [added_name, value] : added) {
            if (name == added_name) {
                replaced = true;
                break;
            }
        }
        if (!replaced) env.emplace_back(text);
    }
    for (const auto& [name, value] : added) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> c_array(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

namespace posix {

OwnChildren& own_children() {
    static OwnChildren children;
    return children;
}

}  // namespace posix

namespace {

bool is_started_child(int pid) {
    auto lock = posix::own_children().lock();
    return posix::own_children().contains(pid);
}

// The bound only guards against a process stuck in the kernel: SIGKILL is final.
constexpr int kReapRounds = 500;
constexpr auto kReapPause = std::chrono::milliseconds(2);

// Stops, then kills every process that members() finds, asking again after each round of
// stops until it finds nothing new: a stopped process cannot fork, and a parent killed
// before its children were found would hand them on and hide them from the parent links.
// Returns what it killed.
std::set<int> freeze_and_kill(const std::function<std::set<int>(const posix::ProcessTable&)>& members) {
    std::set<int> frozen;
    for (int round = 0; round < 16; ++round) {
        bool grew = false;
        for (int pid : members(posix::ProcessTable::take())) {
            if (frozen.insert(pid).second) {
                kill(pid, SIGSTOP);
                grew = true;
            }
        }
        if (!grew) break;
    }
    for (int pid : frozen) kill(pid, SIGKILL);
    return frozen;
}

// Reaps those of pids that are (or, as their killed parents go, become) this process's
// children; the others are their own parents' to reap.
void reap_killed(std::set<int> pids) {
    for (int round = 0; round < kReapRounds && !pids.empty(); ++round) {
        for (auto it = pids.begin(); it != pids.end();) {
            int status = 0;
            pid_t result = waitpid(*it, &status, WNOHANG);
            bool done = result == *it;
            if (!done && result < 0 && errno == ECHILD) {
                // Not ours: gone, or ended and waiting for a parent of its own.
                auto entry = posix::read_process_entry(*it);
                done = !entry || entry->state == 'Z';
            }
            it = done ? pids.erase(it) : std::next(it);
        }
        if (!pids.empty()) std::this_thread::sleep_for(kReapPause);
    }
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

}  // namespace

ChildProcess::ChildProcess(int pid, int stdin_fd) : pid_(pid), stdin_fd_(stdin_fd) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      reaped_(std::exchange(other.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        reaped_ = std::exchange(other.reaped_, false);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
    close_stdin();
    if (pid_ >= 0 && !reaped_) {
        // Nobody waits for a released child any more: once it ends it is collected as an
        // adopted one.
        auto lock = posix::own_children().lock();
        posix::own_children().remove(pid_);
    }
}

void ChildProcess::close_stdin() { UniqueFd(std::exchange(stdin_fd_, -1)).reset(); }

std::optional<int> ChildProcess::try_wait() {
    if (pid_ < 0 || reaped_) return std::nullopt;
    int status = 0;
    pid_t result;
    auto lock = posix::own_children().lock();
    do {
        result = waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result != pid_) return std::nullopt;
    reaped_ = true;
    posix::own_children().remove(pid_);
    return exit_status(status);
}

void ChildProcess::kill_tree() {
    // A reaped child's id may already belong to someone else.
    if (pid_ < 0 || reaped_) return;
    const int root = pid_;
    kill(-root, SIGSTOP);
    kill(root, SIGSTOP);
    auto killed = freeze_and_kill([root](const posix::ProcessTable& table) {
        std::set<int> tree = table.descendants_of(root);
        for (const auto& [pid, entry] : table.entries()) {
            if (entry.pgrp == root && pid != root) tree.insert(pid);
        }
        return table.with_descendants(tree);
    });
    kill(-root, SIGKILL);
    kill(root, SIGKILL);

    for (int i = 0; i < kReapRounds && !reaped_; ++i) {
        if (try_wait()) break;
        std::this_thread::sleep_for(kReapPause);
    }
    killed.erase(root);
    reap_killed(std::move(killed));
}

void ChildProcess::end_remaining_tree() {
    if (pid_ < 0) return;
    // The group's id is the child's: once the child is reaped that id may be given to a new
    // process, so the group is never signalled as a whole here, only member by member, and
    // only within this process's own tree.
    const int group = pid_;
    const int self = getpid();
    const int own_session = getsid(0);
    auto killed = freeze_and_kill([group, self, own_session](const posix::ProcessTable& table) {
        std::set<int> own_tree = table.descendants_of(self);
        std::set<int> seeds;
        for (int pid : own_tree) {
            const auto& entry = table.entries().at(pid);
            // Left by the child as a daemon: a child of ours that we did not start, in a session
            // of its own. What the link opener leaves behind (a browser) stays in our session
            // and is never taken for the backend's.
            bool adopted = entry.ppid == self && entry.session != own_session && !is_started_child(pid);
            if (entry.pgrp == group || adopted) seeds.insert(pid);
        }
        seeds.erase(group);
        std::set<int> tree = table.with_descendants(seeds);
        std::erase_if(tree, [&](int pid) { return !own_tree.contains(pid); });
        return tree;
    });
    reap_killed(std::move(killed));
}

support::Result<ChildProcess> spawn_process(const SpawnOptions& options) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::absolute(options.program, ec);
    if (ec) return std::unexpected(os_error(ec.value()));

    std::vector<std::string> argv_texts{program.string()};
    argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_texts = child_environment(options.env);
    std::vector<char*> argv = c_array(argv_texts);
    std::vector<char*> envp = c_array(env_texts);

    UniqueFd read_end;
    UniqueFd write_end;
    if (options.pipe_stdin) {
        int pipe_fds[2] = {-1, -1};
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
        read_end = move_above_standard_fds(UniqueFd(pipe_fds[0]));
        write_end = move_above_standard_fds(UniqueFd(pipe_fds[1]));
        if (!read_end || !write_end) return std::unexpected(os_error(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, read_end.get(), STDIN_FILENO);
    if (!options.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    // Own process group; and no signal mask or ignored signal of ours (a GUI process
    // ignores SIGPIPE) leaks into the child.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int error = 0;
    {
        auto lock = posix::own_children().lock();
        error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
        if (error == 0) posix::own_children().add(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) return std::unexpected(os_error(error));
    return ChildProcess(pid, write_end.release());
}

}  // namespace korvel::platform
