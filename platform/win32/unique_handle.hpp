#pragma once
// The one owning type for Win32 kernel handles, and one for LocalAlloc'ed system buffers.

#include <windows.h>

#include <memory>
#include <utility>

namespace korvel::platform::win32 {

// Owns a HANDLE; both null and INVALID_HANDLE_VALUE mean none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
// A buffer the system allocated with LocalAlloc (FormatMessageW, CommandLineToArgvW).
template <typename T>
using LocalBuffer = std::unique_ptr<T, LocalFreeDeleter>;

}  // namespace korvel::platform::win32
