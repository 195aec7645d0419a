#pragma once
// Fatal stops. On the UI thread a fatal stop ends the process with exit code 101; on any
// other thread it ends that thread only (the thread's body catches FatalError at its top).

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel::support {

// The exit code of a process that ends in a fatal stop.
inline constexpr int kFatalExitCode = 101;

// Thrown by a fatal stop off the UI thread; the top of a thread or task catches it,
// prints it and ends that thread or task alone.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Marks the calling thread as the UI thread (the program entry does this before it builds
// the application, the host again when its loop starts).
void mark_ui_thread() noexcept;
bool on_ui_thread() noexcept;

// Prints message to stderr; on the UI thread exits the process with 101 at once,
// elsewhere throws FatalError so that only the current thread or task ends.
[[noreturn]] void fatal_stop(std::string_view message);

// Prints message (one line) to stderr and ends the process with 101 from any thread: for
// start-up, before a thread can catch FatalError, and for failures no thread may outlive.
[[noreturn]] void fatal_exit(std::string_view message) noexcept;

// Ends the process with code after flushing stdout and stderr. Other threads (readiness
// probe, tasks) may still run: no static destructors run under them.
[[noreturn]] void exit_process(int code) noexcept;

}  // namespace korvel::support
