#include <cstdio>
#include <system_error>
#include <thread>

#include "shell/hooks.hpp"
#include "support/fatal.hpp"

namespace korvel_desktop {

// Filled in by the update manager; until then the thread has nothing to check.
void run_startup_update_check(korvel::host::HostApp app, bool delayed);

void start_update_thread(korvel::host::HostApp& app, bool delayed) {
    try {
        std::thread([app, delayed]() mutable {
            try {
                run_startup_update_check(std::move(app), delayed);
            } catch (const korvel::support::FatalError&) {
                // Already reported; a fatal stop ends this thread alone.
            } catch (const std::exception& e) {
                std::fprintf(stderr, "update thread: %s\n", e.what());
            }
        }).detach();
    } catch (const std::system_error& e) {
        korvel::support::fatal_stop(std::string("failed to spawn the update thread: ") + e.what());
    }
}

}  // namespace korvel_desktop

namespace korvel_desktop {

// Stand-ins until the update manager provides the real bodies (strong definitions win).
[[gnu::weak]] void run_startup_update_check(korvel::host::HostApp, bool) {}

}  // namespace korvel_desktop
