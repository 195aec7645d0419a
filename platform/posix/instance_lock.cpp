#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "platform/os_error.hpp"
#include "platform/posix/instance_directory.hpp"
#include "platform/posix/unique_fd.hpp"

namespace korvel::platform {

// An exclusive flock on a file in the instance directory; the kernel drops it when the
// descriptor closes, also when the process dies.
struct InstanceLock::Handle {
    UniqueFd fd;
};

InstanceLock::InstanceLock(std::unique_ptr<Handle> handle, State state) : handle_(std::move(handle)), state_(state) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() = default;

InstanceLock::State InstanceLock::state() const { return state_; }

void InstanceLock::release() noexcept { handle_.reset(); }

support::Result<InstanceLock> InstanceLock::acquire(std::string_view name) {
    auto dir = instance_directory();
    if (!dir) return std::unexpected(dir.error());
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
