/*
 * Prints a guarded callback's failure as one line on stderr, then exits with the fatal code when
 * the callback's policy says EndsProcess.
 */
#include "host/gtk/callback_guard.hpp"

#include <cstdio>

#include "support/fatal.hpp"

namespace korvel::host::gtk {

void report_callback_failure(const char* where, const char* what, OnFailure on_failure) noexcept {
    if (what) {
        std::fprintf(stderr, "%s: %s\n", where, what);
    } else {
        std::fprintf(stderr, "%s\n", where);
    }
    if (on_failure == OnFailure::EndsProcess) support::exit_process(support::kFatalExitCode);
}

}  // namespace korvel::host::gtk
