#pragma once
// The one way GLib, GTK and WebKit call into our code: no exception crosses back into C.

#include <exception>
#include <utility>

namespace korvel::host::gtk {

// What a callback that threw leaves behind.
enum class OnFailure {
    Reported,     // one line on stderr, and the program goes on
    EndsProcess,  // one line on stderr, then exit code 101: the window system cannot go on
};

// Prints "<where>: <what>" (only <where> for an exception that is no std::exception) and
// ends the process when asked to.
void report_callback_failure(const char* where, const char* what, OnFailure on_failure) noexcept;

// Runs f; true when it returned, false when it threw (and on_failure allowed going on).
template <class F>
bool guard_callback(const char* where, OnFailure on_failure, F&& f) noexcept {
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        report_callback_failure(where, e.what(), on_failure);
    } catch (...) {
        report_callback_failure(where, nullptr, on_failure);
    }
    return false;
}

}  // namespace korvel::host::gtk
