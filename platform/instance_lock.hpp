#pragma once
// The per-user instance lock: held by the first running instance of the program, released
// at its exit (or when the process ends in any way).

#include <memory>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

class InstanceLock {
public:
    enum class State {
        Owned,          // this process holds the lock
        HeldElsewhere,  // another process of this user holds it
    };

    // Takes the lock called name without waiting. Either way the result is kept until
    // release(): an owned lock stays held, a lock held elsewhere keeps its handle open.
    // An error means it cannot be told whether another instance runs.
    static support::Result<InstanceLock> acquire(std::string_view name);

    InstanceLock(InstanceLock&&) noexcept;
    InstanceLock& operator=(InstanceLock&&) noexcept;
    ~InstanceLock();

    State state() const;
    // Gives the lock up, when owned, and closes its handle.
    void release() noexcept;

    struct Handle;

private:
    InstanceLock(std::unique_ptr<Handle> handle, State state);
    std::unique_ptr<Handle> handle_;
    State state_;
};

}  // namespace korvel::platform
