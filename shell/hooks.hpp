#pragma once
// The start-up, exit and second-instance hooks the shell gives the framework.

#include <optional>
#include <string>
#include <vector>

#include "host/host_app.hpp"
#include "support/error.hpp"
#include "update/update_commands.hpp"

namespace korvel_desktop {

enum class DeployMode { Local, Cloud };

// "--cloud" among the arguments selects Cloud; else KORVEL_DEPLOY_MODE equal to "cloud"
// in any letter case; else Local. env_value is nullptr when the variable is unset.
DeployMode select_deploy_mode(const std::vector<std::string>& args, const char* env_value);
DeployMode select_deploy_mode();

// The StartupHook: decides the mode, then starts the backend or opens the cloud address.
korvel::support::Result<void> on_startup(korvel::host::HostApp& app);

// The cloud address: KORVEL_CLOUD_URL as found when set and valid UTF-8, else the default.
std::string cloud_address(const char* env_value);

void on_lifecycle_event(korvel::host::HostApp& app, const korvel::host::RunEvent& event);
void on_second_instance(korvel::host::HostApp& app, std::vector<std::string> args, std::string cwd);

// Starts the plain thread that runs the start-up update check. A thread that cannot be
// created is a fatal stop.
void start_update_thread(korvel::host::HostApp& app, UpdateCheckStart start);

}  // namespace korvel_desktop
