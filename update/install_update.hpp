#pragma once
// The page command install_update: installs the pending update, counting its download for
// update_progress.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/task_runtime.hpp"
#include "update/fetch_package.hpp"
#include "update/update_state.hpp"

namespace korvel_desktop {

// 1 to 32 bytes, each an ASCII letter or digit, "+", "-" or ".".
bool is_valid_version_text(std::string_view version);

// What follows a verified download.
struct InstallSteps {
    // Hands over to the installer: ends the process, or returns a failure.
    std::function<std::expected<void, UpdateFailure>(const UpdateCandidate&, std::string_view package)> install;
    // Never returns in the shell.
    std::function<void()> restart_shell;
};

using CommandAnswer = std::expected<nlohmann::json, std::string>;

// The body: null or a CommandErrorCode; none when it restarted the shell instead. Tests
// shorten the download's low-speed window.
korvel::host::Task<std::optional<CommandAnswer>> run_install_update(UpdateState& state, std::string version,
                                                                   InstallSteps steps,
                                                                   std::chrono::seconds low_speed_window = kPackageStallLimit);

}  // namespace korvel_desktop
