#include "platform/process.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/os_error.hpp"
#include "platform/posix/detached_reaper.hpp"
#include "platform/posix/own_children.hpp"
#include "platform/posix/tree_keeper.hpp"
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

}  // namespace

namespace posix {

OwnChildren& own_children() {
    // Never destroyed: a thread that collects children may still use it while the
    // program's static objects go.
    static OwnChildren* children = new OwnChildren;
    return *children;
}

}  // namespace posix

ChildProcess::ChildProcess(int pid, int stdin_fd, int keeper_pid, int control_fd, int status_fd)
    : pid_(pid), stdin_fd_(stdin_fd), keeper_pid_(keeper_pid), control_fd_(control_fd), status_fd_(status_fd) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      keeper_pid_(std::exchange(other.keeper_pid_, -1)),
      control_fd_(std::exchange(other.control_fd_, -1)),
      status_fd_(std::exchange(other.status_fd_, -1)),
      reaped_(std::exchange(other.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        stdin_fd_ = std::exchange(other.stdin_fd_, -1);
        keeper_pid_ = std::exchange(other.keeper_pid_, -1);
        control_fd_ = std::exchange(other.control_fd_, -1);
        status_fd_ = std::exchange(other.status_fd_, -1);
        reaped_ = std::exchange(other.reaped_, false);
    }
    return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() noexcept {
    close_stdin();
    if (keeper_pid_ < 0) return;
    // The tree runs on, collected by its keeper as it ends; the keeper itself is collected
    // with the detached starts once the tree has gone.
    const char request = posix::kRelease;
    (void)send(control_fd_, &request, 1, MSG_NOSIGNAL);
    UniqueFd(std::exchange(control_fd_, -1)).reset();
    UniqueFd(std::exchange(status_fd_, -1)).reset();
    posix::collect_detached(std::exchange(keeper_pid_, -1));
}

void ChildProcess::close_stdin() { UniqueFd(std::exchange(stdin_fd_, -1)).reset(); }

std::optional<int> ChildProcess::try_wait() {
    if (keeper_pid_ < 0 || reaped_) return std::nullopt;
    auto status = posix::read_child_end(status_fd_);
    if (status) reaped_ = true;
    return status;
}

void ChildProcess::kill_tree() {
    // Once the child has ended the rest of its tree is end_remaining_tree's.
    if (reaped_) return;
    end_tree();
}

void ChildProcess::end_remaining_tree() { end_tree(); }

void ChildProcess::end_tree() {
    if (keeper_pid_ < 0) return;
    posix::end_kept_tree(keeper_pid_, control_fd_, status_fd_);
    keeper_pid_ = -1;
    reaped_ = true;
    UniqueFd(std::exchange(control_fd_, -1)).reset();
    UniqueFd(std::exchange(status_fd_, -1)).reset();
}

support::Result<ChildProcess> spawn_process(const SpawnOptions& options) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::absolute(options.program, ec);
    if (ec) return std::unexpected(os_error(ec.value()));

    std::vector<std::string> argv_texts{program.string()};
    argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_texts = child_environment(options.env);

    UniqueFd read_end;
    UniqueFd write_end;
    if (options.pipe_stdin) {
        int pipe_fds[2] = {-1, -1};
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
        read_end = move_above_standard_fds(UniqueFd(pipe_fds[0]));
        write_end = move_above_standard_fds(UniqueFd(pipe_fds[1]));
        if (!read_end || !write_end) return std::unexpected(os_error(errno));
    }

    // The keeper puts the child in a process group of its own, with no signal mask or
    // ignored signal of ours (a GUI process ignores SIGPIPE).
    auto kept = posix::start_kept_child(argv_texts, env_texts, options.working_directory,
                                        options.pipe_stdin ? read_end.get() : -1);
    if (!kept) return std::unexpected(kept.error());
    return ChildProcess(kept->pid, write_end.release(), kept->keeper_pid, kept->control_fd, kept->status_fd);
}

}  // namespace korvel::platform
