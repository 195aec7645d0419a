/*
 * Brings up the local backend as a chain of steps, each of which runs only if the one before
 * succeeded: the port must be free, a complete bundle must be found, and the process must start.
 * The child then goes into the shared Backend state, where stop_backend looks for it under the
 * same lock. After that a detached thread waits for the health answer while the caller goes on.
 * Expected failures travel back as a Result; a missing window or a thread that cannot be created
 * goes to fatal_stop.
 */
#include "backend/backend_launch.hpp"

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "backend/backend_address.hpp"
#include "backend/bundle_search.hpp"
#include "backend/port_probe.hpp"
#include "backend/readiness_probe.hpp"
#include "support/contract.hpp"
#include "support/fatal.hpp"

namespace korvel_desktop {

korvel::support::Result<korvel::platform::ChildProcess> spawn_backend(const std::filesystem::path& bundle,
                                                                       std::string_view app_version) {
    korvel::platform::SpawnOptions options;
    options.program = bundle / "korvel-server.exe";
    options.working_directory = bundle;
    // The port comes from the same constant that the port probe tests and the readiness thread
    // polls, so all three must keep using it.
    options.env = {{"KORVEL_HTTP_PORT", std::to_string(kBackendPort)}, {"APP_VERSION", std::string(app_version)}};
    // Needed for an orderly end: stop_backend asks the backend to finish by closing this pipe, and
    // kills the tree only if polling runs out.
    options.pipe_stdin = true;
    return korvel::platform::spawn_process(options);
}

void store_backend_child(Backend& backend, korvel::platform::ChildProcess child) {
    auto slot = backend.child.lock();
    *slot = std::move(child);
}

namespace {

// An exception that left a thread's function would terminate the whole process, hence the
// catch-all at the end. The window is taken by value because this thread outlives the call that
// started it.
void readiness_thread_body(korvel::host::HostWindow window, std::uint16_t port) noexcept {
    // A failure here ends this thread alone; the window and the backend carry on.
    try {
        wait_for_backend(std::move(window), port);
    } catch (const korvel::support::FatalError&) {
        // fatal_stop has written the message already.
    } catch (const std::exception& error) {
        std::fprintf(stderr, "readiness thread failed: %s\n", error.what());
    } catch (...) {
        std::fputs("readiness thread failed\n", stderr);
    }
}

}  // namespace

korvel::support::Result<void> start_local_backend(korvel::host::HostApp& app,
                                                  const std::function<void()>& start_update_thread) {
    // Must come before the spawn, since afterwards the backend itself would hold the port. The
    // user has already seen the notice when this error returns.
    if (auto free = probe_backend_port(app); !free) return free;
    auto bundle = find_backend_bundle(app);
    if (!bundle) return std::unexpected(bundle.error());
    auto child = spawn_backend(*bundle, app.app_version());
    if (!child) return std::unexpected(child.error());
    // Stored before any thread exists, so every later stop_backend finds it.
    store_backend_child(app.get_state<Backend>(), std::move(*child));

    auto window = app.find_window(korvel::contract::kMainWindowLabel);
    if (!window) korvel::support::fatal_stop("main window missing");

    try {
        // Detached because nobody joins it; destroying a std::thread that is still joinable would
        // terminate the process.
        std::thread(readiness_thread_body, std::move(*window), kBackendPort).detach();
    } catch (const std::system_error& error) {
        korvel::support::fatal_stop(std::string("cannot start the readiness thread: ") + error.what());
    }

    // The update thread (delayed start-up check) starts here, after the readiness thread.
    if (start_update_thread) start_update_thread();
    // Success means that the process was started, not that it answers yet; the readiness thread
    // finds that out later.
    return {};
}

}  // namespace korvel_desktop
