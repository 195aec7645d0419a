// An exception out of a callback never reaches the GLib or WebKit code that called it: it is
// reported on one line, and the program goes on or, where asked, ends with 101.

#include "host/gtk/callback_guard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace korvel::host::gtk {
namespace {

// Has no what(), so the guard has no detail to add and the line ends after the given context.
struct NotAStdException {};

TEST(CallbackGuard, a_failure_is_reported_on_one_line_and_the_caller_goes_on) {
    struct Case {
        const char* name;
        std::function<void()> body;
        // The expected result of guard_callback: true only if the body ran to its end without
        // throwing.
        bool returned;
        std::string line;
    } cases[] = {
        {"returns", [] {}, true, ""},
        {"std_exception", [] { throw std::runtime_error("the disk is gone"); }, false,
         "a watched descriptor could not be handled: the disk is gone\n"},
        {"exception_of_another_type", [] { throw NotAStdException{}; }, false,
         "a watched descriptor could not be handled\n"},
        {"int", [] { throw 7; }, false, "a watched descriptor could not be handled\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Googletest allows one stderr capture at a time, so each round has to end its own with
        // GetCapturedStderr.
        testing::internal::CaptureStderr();
        bool returned = guard_callback("a watched descriptor could not be handled", OnFailure::Reported, c.body);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(returned, c.returned);
    }
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The anchors
// in the pattern leave no room for output beyond the one line. Googletest runs suites whose name
// ends in DeathTest before the others.
TEST(CallbackGuardDeathTest, a_failure_the_window_system_cannot_survive_ends_with_101_and_one_line) {
    EXPECT_EXIT(guard_callback("the UI thread cannot go on", OnFailure::EndsProcess,
                               [] { throw std::runtime_error("out of memory"); }),
                testing::ExitedWithCode(101), "^the UI thread cannot go on: out of memory\n$");
    EXPECT_EXIT(guard_callback("the UI thread cannot go on", OnFailure::EndsProcess, [] { throw NotAStdException{}; }),
                testing::ExitedWithCode(101), "^the UI thread cannot go on\n$");
}

}  // namespace
}  // namespace korvel::host::gtk
