#pragma once
// The print guard's shared state: the state registry owns it for the life of the process.

#include <atomic>

namespace korvel_desktop {

struct PrintGuard {
    // True while the page has its print dialog open: close requests of main are cancelled.
    std::atomic<bool> active{false};
};

}  // namespace korvel_desktop
