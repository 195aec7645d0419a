#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include "platform/os_error.hpp"

extern char** environ;

namespace korvel::platform {
namespace {

// The pipe end handed to the child must not sit on 0..2, where dup2 onto 0 would be a
// no-op that leaves close-on-exec set.
int move_above_standard_fds(int fd) {
    if (fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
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

struct ProcStat {
    int ppid = 0;
    int pgrp = 0;
};

// Fields 4 and 5 of /proc/<pid>/stat; the command name (field 2) may hold blanks and
// parentheses, so parsing starts after its last ')'.
std::optional<ProcStat> read_proc_stat(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;
    char state = 0;
    ProcStat stat;
    if (std::sscanf(line.c_str() + close_paren + 1, " %c %d %d", &state, &stat.ppid, &stat.pgrp) != 3)
        return std::nullopt;
    return stat;
}

// Every process that descends from root through parent links or belongs to its group,
// and their descendants.
std::set<int> find_tree(int root) {
    std::multimap<int, int> children;
    std::set<int> tree;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            auto stat = read_proc_stat(name);
            if (!stat) continue;
            int pid = std::atoi(name.c_str());
            children.emplace(stat->ppid, pid);
            if (stat->pgrp == root && pid != root) tree.insert(pid);
        }
        closedir(dir);
    }
    std::vector<int> pending(tree.begin(), tree.end());
    pending.push_back(root);
    while (!pending.empty()) {
        int parent = pending.back();
        pending.pop_back();
        auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            if (it->second != root && tree.insert(it->second).second) pending.push_back(it->second);
        }
    }
    return tree;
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

void ChildProcess::release() noexcept { close_stdin(); }

void ChildProcess::close_stdin() {
    if (stdin_fd_ >= 0) {
        close(stdin_fd_);
        stdin_fd_ = -1;
    }
}

std::optional<int> ChildProcess::try_wait() {
    if (pid_ < 0 || reaped_) return std::nullopt;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result != pid_) return std::nullopt;
    reaped_ = true;
    return exit_status(status);
}

void ChildProcess::kill_tree() {
    // A reaped child's id may already belong to someone else.
    if (pid_ < 0 || reaped_) return;
    // Freeze before killing: a stopped process cannot fork, and a parent killed before its
    // children were found would hand them to init and hide them from the parent links.
    std::set<int> frozen;
    kill(-pid_, SIGSTOP);
    kill(pid_, SIGSTOP);
    for (int round = 0; round < 16; ++round) {
        bool grew = false;
        for (int pid : find_tree(pid_)) {
            if (frozen.insert(pid).second) {
                kill(pid, SIGSTOP);
                grew = true;
            }
        }
        if (!grew) break;
    }
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    for (int pid : frozen) kill(pid, SIGKILL);

    // The kill is final; the bound only guards against a child stuck in the kernel.
    using namespace std::chrono_literals;
    for (int i = 0; i < 500 && !reaped_; ++i) {
        if (try_wait()) break;
        std::this_thread::sleep_for(2ms);
    }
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

    int pipe_fds[2] = {-1, -1};
    if (options.pipe_stdin) {
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
        pipe_fds[0] = move_above_standard_fds(pipe_fds[0]);
        pipe_fds[1] = move_above_standard_fds(pipe_fds[1]);
        if (pipe_fds[0] < 0 || pipe_fds[1] < 0) {
            int error = errno;
            if (pipe_fds[0] >= 0) close(pipe_fds[0]);
            if (pipe_fds[1] >= 0) close(pipe_fds[1]);
            return std::unexpected(os_error(error));
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.pipe_stdin) posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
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
    int error = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    if (error != 0) {
        if (pipe_fds[1] >= 0) close(pipe_fds[1]);
        return std::unexpected(os_error(error));
    }
    return ChildProcess(pid, pipe_fds[1]);
}

}  // namespace korvel::platform
