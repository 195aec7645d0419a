#pragma once
// Ends the backend at exit and before an installer takes over.

#include <chrono>

#include "host/host_app.hpp"
#include "backend/backend_state.hpp"

namespace korvel_desktop {

struct StopSchedule {
    int polls = 30;
    std::chrono::milliseconds pause{100};
};

// Takes the child out of Backend, closes its stdin (the backend's one stop request) and
// polls for its end; after the last poll and its pause, ends its whole process tree. Once
// the child has ended, either way, ends what remains of its tree.
// Holds the lock of Backend throughout, so a second caller waits and then finds nothing.
// Reports nothing.
void stop_backend(Backend& backend, StopSchedule schedule = {});
void stop_backend(korvel::host::HostApp& app);

}  // namespace korvel_desktop
