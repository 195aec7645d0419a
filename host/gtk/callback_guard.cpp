#include "host/gtk/callback_guard.hpp"

#include <unistd.h>

#include <cstdio>

namespace korvel::host::gtk {

void report_callback_failure(const char* where, const char* what, OnFailure on_failure) noexcept {
    if (what) {
        std::fprintf(stderr, "%s: %s\n", where, what);
    } else {
        std::fprintf(stderr, "%s\n", where);
    }
    if (on_failure == OnFailure::EndsProcess) {
        std::fflush(stderr);
        _exit(101);
    }
}

}  // namespace korvel::host::gtk
