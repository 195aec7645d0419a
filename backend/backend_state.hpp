#pragma once
// The backend's shared state: the state registry owns it for the life of the process.

#include <optional>

#include "platform/process.hpp"
#include "support/poison_mutex.hpp"

namespace korvel_desktop {

struct Backend {
    // The backend child process that on_startup started and that is not stopped yet.
    korvel::support::PoisonMutex<std::optional<korvel::platform::ChildProcess>> child{"korvel_desktop::Backend"};
};

}  // namespace korvel_desktop
