/*
 * Runs the start-up update check on a detached thread, so the caller goes on at once and nothing
 * joins it.
 */
#include <cstdio>
#include <system_error>
#include <thread>

#include "shell/hooks.hpp"
#include "support/fatal.hpp"
#include "update/update_commands.hpp"

namespace korvel_desktop {

void start_update_thread(korvel::host::HostApp& app, UpdateCheckStart start) {
    try {
        // The thread works on its own copy of app, independent of the caller's reference.
        std::thread([app, start]() mutable {
            try {
                run_startup_update_check(std::move(app), start);
            } catch (const korvel::support::FatalError&) {
                // Already reported; a fatal stop ends this thread alone.
            } catch (const std::exception& e) {
                // An exception leaving a thread's function would terminate the whole process.
                std::fprintf(stderr, "update thread: %s\n", e.what());
            }
        }).detach();
    } catch (const std::system_error& e) {
        korvel::support::fatal_stop(std::string("failed to spawn the update thread: ") + e.what());
    }
}

}  // namespace korvel_desktop

