#include "support/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel::support {
namespace {
thread_local bool t_is_ui_thread = false;
}

void mark_ui_thread() noexcept { t_is_ui_thread = true; }
bool on_ui_thread() noexcept { return t_is_ui_thread; }

namespace {
// One call, so that the line reaches stderr in one piece beside other threads' lines.
void print_line(std::string_view message) noexcept {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
}
}  // namespace

void exit_process(int code) noexcept {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void fatal_exit(std::string_view message) noexcept {
    print_line(message);
    exit_process(kFatalExitCode);
}

void fatal_stop(std::string_view message) {
    // No unwinding through the GTK main loop and no exit event: the loop is abandoned.
    if (t_is_ui_thread) fatal_exit(message);
    print_line(message);
    throw FatalError(std::string(message));
}

}  // namespace korvel::support
