#include "backend/backend_stop.hpp"

#include <thread>

namespace korvel_desktop {

void stop_backend(Backend& backend, StopSchedule schedule) {
    auto child_slot = backend.child.lock();
    if (!child_slot->has_value()) return;
    korvel::platform::ChildProcess child = std::move(**child_slot);
    child_slot->reset();

    child.close_stdin();
    for (int poll = 0; poll < schedule.polls; ++poll) {
        // The exit code itself is not used; a failed poll counts as still running.
        if (child.try_wait()) {
            // Its children, and what it left running in a session of its own, may still
            // hold the backend's port.
            child.end_remaining_tree();
            return;
        }
        std::this_thread::sleep_for(schedule.pause);
    }
    child.kill_tree();
    child.end_remaining_tree();
}

void stop_backend(korvel::host::HostApp& app) { stop_backend(app.get_state<Backend>()); }

}  // namespace korvel_desktop
