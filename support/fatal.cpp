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

void fatal_stop(std::string_view message) {
    std::string line(message);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (t_is_ui_thread) {
        // No unwinding through the GTK main loop and no exit event: the loop is abandoned.
        std::_Exit(kFatalExitCode);
    }
    throw FatalError(std::string(message));
}

}  // namespace korvel::support
