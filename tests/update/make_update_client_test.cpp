// make_update_client and the check_for_update command on a real application handle,
// built on a window system that shows nothing.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/backend_state.hpp"
#include "host/host_app.hpp"
#include "host/services.hpp"
#include "host/task_runtime.hpp"
#include "host/window_system.hpp"
#include "platform/process_args.hpp"
#include "update/check_for_update.hpp"
#include "update/make_update_client.hpp"
#include "update/update_state.hpp"
#include "tests/support/headless_window_system.hpp"

namespace {

using korvel::host::HostApp;


HostApp build_app(nlohmann::ordered_json endpoints) {
    korvel::host::HostAppBuilder builder(std::make_unique<korvel::testing::HeadlessWindowSystem>());
    builder.add_service(std::make_shared<korvel::host::UpdateService>());
    builder.register_state(std::make_unique<korvel_desktop::Backend>());
    builder.register_state(std::make_unique<korvel_desktop::UpdateState>());
    korvel::host::EmbeddedConfig config;
    config.settings.product_name = "KORVEL";
    config.package_info.version = {1, 0, 11, {}, {}};
    // Inner braces whose first element is a string become key and value pairs, so this yields an
    // object, with "windows" as a nested object holding installMode.
    config.settings.plugins["updater"] = {{"endpoints", std::move(endpoints)},
                                          {"pubkey", "dGVzdCBrZXk="},
                                          {"windows", {{"installMode", "passive"}}}};
    auto app = builder.build(std::move(config));
    EXPECT_TRUE(app) << app.error().message;
    return *app;
}

TEST(MakeUpdateClient, takes_the_updater_settings_with_the_feed_time_out_and_the_backend_stop_hook) {
    const HostApp app = build_app({"https://updates.korvel.example/v1/releases/feed/erp/{{target}}-{{arch}}/{{current_version}}"});
    const auto client = korvel_desktop::make_update_client(app);
    ASSERT_TRUE(client) << client.error().text;
    const auto& settings = client->settings();
    EXPECT_EQ(settings.endpoints,
              std::vector<std::string>{"https://updates.korvel.example/v1/releases/feed/erp/{{target}}-{{arch}}/{{current_version}}"});
    EXPECT_EQ(settings.pubkey, "dGVzdCBrZXk=");
    EXPECT_EQ(settings.install_mode, "passive");
    EXPECT_TRUE(settings.installer_args.empty());
    EXPECT_EQ(settings.product_name, "KORVEL");
    EXPECT_EQ(settings.current_version.to_string(), "1.0.11");
    EXPECT_EQ(settings.start_args, korvel::platform::process_arguments());
    // 1200 * 1000 milliseconds is 1200 seconds, a time-out of 20 minutes.
    EXPECT_EQ(settings.timeout, std::chrono::milliseconds(1200 * 1000));
    EXPECT_EQ(client->target_keys(), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    // Both the holder and the function inside it must be set before the call below; the ASSERT
    // leaves the test otherwise.
    ASSERT_TRUE(settings.pre_install_hook && *settings.pre_install_hook);
    // No backend runs (as in cloud mode): stopping it returns at once.
    (*settings.pre_install_hook)();
}

// json::array() is passed because plain {} would give a JSON null instead of an empty list.
TEST(MakeUpdateClient, fails_without_endpoints) {
    const auto client = korvel_desktop::make_update_client(build_app(nlohmann::ordered_json::array()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().text, "Updater does not have any endpoints set.");
}

// What the command replied. count goes up with each reply, so a test can tell one reply from none
// or several.
struct Answer {
    bool ok = false;
    std::string payload;
    int count = 0;
};

// Runs check_for_update to its end on this thread and returns what it replied. The reply callback
// writes to a local through a reference, so it may only be called before this function returns.
Answer run_command(const HostApp& app) {
    Answer answer;
    korvel::host::CommandCall call{"check_for_update", nlohmann::json::object(),
                                   korvel::host::HostWindow(app.core_ptr(), "main", nullptr),
                                   korvel::host::CommandReply([&answer](bool ok, std::string payload) {
                                       answer.ok = ok;
                                       answer.payload = std::move(payload);
                                       ++answer.count;
                                   })};
    korvel::host::run_to_completion(korvel_desktop::check_for_update(std::move(call)));
    return answer;
}

TEST(CheckForUpdateCommand, rejects_once_with_the_error_code_and_records_the_request) {
    // Nothing is expected to listen on port 1 of the loopback address, so the query fails without
    // leaving the machine.
    const HostApp app = build_app({"https://127.0.0.1:1/{{current_version}}"});
    auto& state = app.get_state<korvel_desktop::UpdateState>();

    const Answer offline = run_command(app);
    EXPECT_EQ(offline.count, 1);
    EXPECT_FALSE(offline.ok);
    // The payload is JSON text, so the code arrives with its quotes.
    EXPECT_EQ(offline.payload, "\"offline\"");
    EXPECT_TRUE(state.check_requested.load());

    // state refers to the object held by app, so the second command sees this flag and answers
    // "busy" where the same feed gave "offline" before.
    state.installing.store(true);
    const Answer busy = run_command(app);
    EXPECT_EQ(busy.count, 1);
    EXPECT_EQ(busy.payload, "\"busy\"");
}

}  // namespace
