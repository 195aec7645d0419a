#include "platform/instance_lock.hpp"

#include <windows.h>

#include "platform/os_error.hpp"
#include "platform/win32/unique_handle.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {

// A named mutex in the session's local namespace; the system gives it up when the owning
// process ends in any way.
struct InstanceLock::Handle {
    win32::UniqueHandle mutex;
    bool owned = false;
    // A mutex belongs to the thread that took it; only that thread can give it up.
    DWORD owner_thread = 0;
};

InstanceLock::InstanceLock(std::unique_ptr<Handle> handle, State state) : handle_(std::move(handle)), state_(state) {}
InstanceLock::InstanceLock(InstanceLock&&) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&&) noexcept = default;
InstanceLock::~InstanceLock() { release(); }

InstanceLock::State InstanceLock::state() const { return state_; }

void InstanceLock::release() noexcept {
    if (!handle_) return;
    // Only the thread that took the mutex can give it up; from any other thread ReleaseMutex
    // fails (ERROR_NOT_OWNER), so it is not tried there. Released or not, closing the handle
    // frees the name (the mutex goes with its last handle, and the system gives up the
    // ownership when the owning thread ends), so a refused release has nothing left to undo.
    if (handle_->owned && handle_->owner_thread == GetCurrentThreadId()) ReleaseMutex(handle_->mutex.get());
    handle_.reset();
}

support::Result<InstanceLock> InstanceLock::acquire(std::string_view name) {
    std::wstring wide_name = win32::wide_from_utf8(name);
    // Not inheritable: the backend must not keep the mutex alive after this process.
    win32::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, wide_name.c_str()));
    DWORD error = GetLastError();
    if (!mutex) {
        auto failure = os_error(static_cast<int>(error));
        failure.message = "cannot create the instance mutex " + std::string(name) + ": " + failure.message;
        return std::unexpected(failure);
    }
    // An existing mutex is opened, not owned, whatever initial ownership was asked for.
    bool existed = error == ERROR_ALREADY_EXISTS;
    auto handle = std::make_unique<Handle>(Handle{std::move(mutex), !existed, GetCurrentThreadId()});
    return InstanceLock(std::move(handle), existed ? State::HeldElsewhere : State::Owned);
}

}  // namespace korvel::platform
