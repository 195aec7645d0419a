#pragma once
// The bodies of the two update commands, run as tasks on the task runtime. Each answers the
// call at most once through its reply.

#include "host/command_call.hpp"
#include "host/task_runtime.hpp"

namespace korvel_desktop {

korvel::host::Task<void> check_for_update(korvel::host::CommandCall call);
korvel::host::Task<void> install_update(korvel::host::CommandCall call);

}  // namespace korvel_desktop
