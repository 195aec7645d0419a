#pragma once
// The shell's run-time state: three objects the state registry owns for the life of the
// process, reached with get_state from any thread.

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/process.hpp"
#include "support/poison_mutex.hpp"
#include "update/update_candidate.hpp"

namespace korvel_desktop {

struct Backend {
    // The backend child process that on_startup started and that is not stopped yet.
    korvel::support::PoisonMutex<std::optional<korvel::platform::ChildProcess>> child{"korvel_desktop::Backend"};
};

struct PrintGuard {
    // True while the page has its print dialog open: close requests of main are cancelled.
    std::atomic<bool> active{false};
};

struct UpdateState {
    korvel::support::PoisonMutex<std::optional<UpdateCandidate>> pending{"korvel_desktop::UpdateState"};
    std::atomic<std::uint64_t> downloaded{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> installing{false};
    std::atomic<bool> check_requested{false};
};

}  // namespace korvel_desktop
