#pragma once
// Start attributes for posix_spawn that hand a program none of our signal state.

#include <signal.h>
#include <spawn.h>

namespace korvel::platform::posix {

enum class ProcessGroup { Ours, OwnGroup };

// The program starts with an empty signal mask and every signal at its default: a GUI process
// ignores SIGPIPE and a keeper blocks the signals it reads, and neither may leak into a child.
// With ProcessGroup::OwnGroup it also leads a process group of its own.
class CleanSpawnAttributes {
public:
    explicit CleanSpawnAttributes(ProcessGroup group) {
        posix_spawnattr_init(&attr_);
        sigset_t no_signals;
        sigemptyset(&no_signals);
        sigset_t defaults;
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);
        sigdelset(&defaults, SIGSTOP);
        posix_spawnattr_setsigmask(&attr_, &no_signals);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (group == ProcessGroup::OwnGroup) {
            posix_spawnattr_setpgroup(&attr_, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&attr_, flags);
    }
    ~CleanSpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    CleanSpawnAttributes(const CleanSpawnAttributes&) = delete;
    CleanSpawnAttributes& operator=(const CleanSpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

}  // namespace korvel::platform::posix
