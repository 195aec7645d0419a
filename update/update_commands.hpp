#pragma once
// What the shell core starts of the update manager: the two command bodies (run as tasks)
// and the main of the start-up update thread.

#include "host/command_call.hpp"
#include "host/host_app.hpp"
#include "host/task_runtime.hpp"
#include "update/check_for_update.hpp"

namespace korvel_desktop {

// Answers at most once; no answer when the installer takes over or the shell restarts.
korvel::host::Task<void> install_update(korvel::host::CommandCall call);

// When the start-up update check runs: at once in Cloud mode, after 60 s in Local mode.
enum class UpdateCheckStart { AtOnce, Delayed };

// The start-up update check: after 60 s when Delayed (skipped when a page has asked for a
// check by then), else at once; offers a found update in a dialog.
void run_startup_update_check(korvel::host::HostApp app, UpdateCheckStart start);

}  // namespace korvel_desktop
