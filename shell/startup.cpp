/*
 * Decides at start-up whether the main window shows a remote address or a local backend is
 * started. on_startup picks the mode once: the cloud path navigates the window and then starts the
 * update thread itself, while the local path passes that start to start_local_backend as a
 * callback. Errors returned by either path go back to the caller of on_startup.
 */
#include <cstdlib>
#include <thread>

#include "backend/backend_launch.hpp"
#include "config/deployment_settings.hpp"
#include "net/url.hpp"
#include "net/utf8.hpp"
#include "platform/environment.hpp"
#include "platform/process_args.hpp"
#include "shell/hooks.hpp"
#include "support/ascii.hpp"
#include "support/contract.hpp"
#include "support/fatal.hpp"

namespace korvel_desktop {

// The flag beats the variable and must match exactly, while the variable ignores ASCII case:
// "Cloud" selects Cloud, " cloud" with a blank does not. Null, invalid UTF-8 and other text mean
// Local.
DeployMode select_deploy_mode(const std::vector<std::string>& args, const char* env_value) {
    for (const auto& arg : args) {
        if (arg == "--cloud") return DeployMode::Cloud;
    }
    if (!env_value) return DeployMode::Local;
    std::string_view value(env_value);
    if (!korvel::net::is_valid_utf8(value)) return DeployMode::Local;
    return korvel::support::ascii_iequal(value, "cloud") ? DeployMode::Cloud : DeployMode::Local;
}

DeployMode select_deploy_mode() {
    auto args = korvel::platform::process_arguments();
    for (const auto& arg : args) {
        if (arg == "--cloud") return DeployMode::Cloud;
    }
    const auto mode = korvel::platform::environment_variable("KORVEL_DEPLOY_MODE");
    // The flag is ruled out by now, so the empty list leaves the decision to the variable.
    return select_deploy_mode({}, mode ? mode->c_str() : nullptr);
}

std::string cloud_address(const char* env_value) {
    // A variable set to empty text is returned as it is; the default replaces only null or invalid
    // UTF-8.
    if (env_value && korvel::net::is_valid_utf8(env_value)) return env_value;
    return std::string(deployment::kCloudUrlDefault);
}

namespace {

korvel::support::Result<void> start_cloud(korvel::host::HostApp& app) {
    auto main = app.find_window(korvel::contract::kMainWindowLabel);
    if (!main) korvel::support::fatal_stop("main window missing");
    // The parser's own rules apply: it ignores surrounding blanks and drops tabs and newlines.
    const auto cloud_url = korvel::platform::environment_variable("KORVEL_CLOUD_URL");
    auto url = korvel::net::Url::parse(cloud_address(cloud_url ? cloud_url->c_str() : nullptr));
    if (!url) korvel::support::fatal_stop("invalid KORVEL_CLOUD_URL: " + url.error().name);
    // A failed navigation is returned before the update thread starts.
    if (auto navigated = main->go_to_url(*url); !navigated) return navigated;
    start_update_thread(app, UpdateCheckStart::AtOnce);
    return {};
}

}  // namespace

korvel::support::Result<void> on_startup(korvel::host::HostApp& app) {
    if (select_deploy_mode() == DeployMode::Cloud) return start_cloud(app);
    // The callback holds app by reference, so app must still exist whenever it is called.
    return start_local_backend(app, [&app] { start_update_thread(app, UpdateCheckStart::Delayed); });
}

}  // namespace korvel_desktop
