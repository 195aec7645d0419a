#pragma once
// Starts the backend from its bundle and runs the local-mode start-up steps.

#include <filesystem>
#include <functional>
#include <string_view>

#include "host/host_app.hpp"
#include "platform/process.hpp"
#include "backend/backend_state.hpp"
#include "support/error.hpp"

namespace korvel_desktop {

// bundle/korvel-server.exe with no argument, the bundle as working directory, a copy of
// the shell's environment with KORVEL_HTTP_PORT=18181 and APP_VERSION=app_version, a
// stdin pipe whose writing end the child keeps, stdout and stderr inherited.
korvel::support::Result<korvel::platform::ChildProcess> spawn_backend(const std::filesystem::path& bundle,
                                                                       std::string_view app_version);

// Puts child into Backend; a child already there is released, neither waited for nor ended.
void store_backend_child(Backend& backend, korvel::platform::ChildProcess child);

// The local-mode steps of on_startup, in order: port probe, bundle search, spawn, store,
// window main (missing: fatal stop), readiness thread, then start_update_thread.
// A thread that cannot be created is a fatal stop.
korvel::support::Result<void> start_local_backend(korvel::host::HostApp& app,
                                                  const std::function<void()>& start_update_thread);

}  // namespace korvel_desktop
