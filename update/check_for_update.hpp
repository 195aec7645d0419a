#pragma once
// The page command check_for_update: asks the feed for a newer release, keeps the answer as
// the pending update and answers an UpdateInfo.

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/command_call.hpp"
#include "host/task_runtime.hpp"
#include "update/update_client.hpp"
#include "update/update_state.hpp"

namespace korvel_desktop {

// What the body needs from the application, taken when it needs them.
struct CheckForUpdateContext {
    std::function<std::string()> app_version;
    std::function<std::expected<UpdateClient, UpdateFailure>()> make_client;
};

// The body: the UpdateInfo ("current", "available", "version", "published_at", "notes",
// in this order) or a CommandErrorCode ("busy", "offline", "failed").
korvel::host::Task<std::expected<nlohmann::ordered_json, std::string>> run_check_for_update(
    UpdateState& state, CheckForUpdateContext context);

// The command as dispatch_command starts it in a task: answers exactly once through the
// call's reply (unless the task ends by a fatal error).
korvel::host::Task<void> check_for_update(korvel::host::CommandCall call);

// The first max_code_points code points of UTF-8 text, whole when shorter.
std::string first_code_points(std::string_view text, std::size_t max_code_points);

}  // namespace korvel_desktop
