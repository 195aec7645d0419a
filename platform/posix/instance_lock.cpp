#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "platform/os_error.hpp"
#include "platform/posix/instance_directory.hpp"
#include "platform/posix/unique_fd.hpp"

namespace korvel::platform {

// An exclusive flock on a file in the instance directory (or, without one, a bound socket);
// the kernel drops it when the descriptor closes, also when the process dies.
struct InstanceLock::Handle {
    UniqueFd fd;
};

InstanceLock::InstanceLock(std::unique_ptr<Handle> handle, State state) : handle_(std::move(handle)), state_(state) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

InstanceLock::State InstanceLock::state() const { return state_; }

void InstanceLock::release() noexcept { handle_.reset(); }

namespace {

// Without a private directory: the lock is a socket bound to a name of this user's in the
// abstract namespace, which only one socket at a time can hold; the kernel frees it when
// the process ends. Another user who binds it first makes every start find it held.
support::Result<InstanceLock::State> bind_abstract(std::string_view name, UniqueFd& fd) {
    fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(os_error(errno, "cannot create a socket"));
    auto abstract = abstract_socket_name(name);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&abstract.address), abstract.length) == 0) {
        return InstanceLock::State::Owned;
    }
    if (errno == EADDRINUSE) return InstanceLock::State::HeldElsewhere;
    return std::unexpected(os_error(errno, "cannot bind the abstract socket name of " + std::string(name)));
}

}  // namespace

support::Result<InstanceLock> InstanceLock::acquire(std::string_view name) {
    auto dir = instance_directory();
    if (!dir) {
        UniqueFd fd;
        auto state = bind_abstract(name, fd);
        if (!state) {
            auto error = state.error();
            error.message = dir.error().message + "; " + error.message;
            return std::unexpected(error);
        }
        return InstanceLock(std::make_unique<Handle>(Handle{std::move(fd)}), *state);
    }
    auto path = *dir / std::string(name);
    // Close-on-exec: a child (the backend) must not inherit the lock and keep it held.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(os_error(errno, "cannot open " + path.native()));
    State state = State::Owned;
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return std::unexpected(os_error(errno, "cannot lock " + path.native()));
        state = State::HeldElsewhere;
        break;
    }
    return InstanceLock(std::make_unique<Handle>(Handle{std::move(fd)}), state);
}

}  // namespace korvel::platform
