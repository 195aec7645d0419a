#pragma once
// The update manager's shared state: the state registry owns it for the life of the process.

#include <atomic>
#include <cstdint>
#include <optional>

#include "support/poison_mutex.hpp"
#include "update/update_candidate.hpp"

namespace korvel_desktop {

struct UpdateState {
    korvel::support::PoisonMutex<std::optional<UpdateCandidate>> pending{"korvel_desktop::UpdateState"};
    std::atomic<std::uint64_t> downloaded{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> installing{false};
    std::atomic<bool> check_requested{false};
};

}  // namespace korvel_desktop
