// dispatch_command and its six commands, on a real application handle built on a window
// system that shows nothing; the same cases in both forms.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/backend_state.hpp"
#include "host/host_app.hpp"
#include "host/services.hpp"
#include "shell/commands.hpp"
#include "shell/print_guard.hpp"
#include "tests/support/headless_window_system.hpp"
#include "update/update_state.hpp"

namespace korvel_desktop {
namespace {

using korvel::host::HostApp;
using namespace std::chrono_literals;

HostApp build_app() {
    korvel::host::HostAppBuilder builder(std::make_unique<korvel::testing::HeadlessWindowSystem>());
    builder.add_service(std::make_shared<korvel::host::UpdateService>());
    builder.register_state(std::make_unique<Backend>())
        .register_state(std::make_unique<PrintGuard>())
        .register_state(std::make_unique<UpdateState>());
    korvel::host::EmbeddedConfig config;
    config.settings.product_name = "KORVEL";
    config.package_info.version = {1, 0, 11, {}, {}};
    // Nothing listens on port 1: the feed query fails as offline.
    config.settings.plugins["updater"] = {{"endpoints", {"https://127.0.0.1:1/{{current_version}}"}},
                                          {"pubkey", "dGVzdCBrZXk="},
                                          {"windows", {{"installMode", "passive"}}}};
    auto app = builder.build(std::move(config));
    if (!app) throw std::runtime_error(app.error().message);
    return *app;
}

// A web-view window that records being raised.
class RecordingWindow final : public korvel::host::NativeWindow {
public:
    bool is_webview_window() const override { return true; }
    korvel::support::Result<void> navigate(const std::string&) override { return {}; }
    korvel::support::Result<void> unminimize() override {
        steps.push_back("unminimize");
        return {};
    }
    korvel::support::Result<void> set_focus() override {
        steps.push_back("set_focus");
        return {};
    }
    void close() override {}
    std::string current_url() const override { return "http://127.0.0.1:18181/"; }
    std::string title() const override { return "KORVEL"; }

    std::vector<std::string> steps;
};

// The answers one call got, awaited for the commands that answer from a task.
class Answers {
public:
    korvel::host::CommandReply reply() {
        return korvel::host::CommandReply([this](bool ok, std::string payload) {
            std::lock_guard lock(mutex_);
            got_.push_back({ok, std::move(payload)});
            changed_.notify_all();
        });
    }
    // The first answer (ok, payload), once there is one.
    std::pair<bool, std::string> first() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 20s, [this] { return !got_.empty(); })) throw std::runtime_error("no answer");
        return got_.front();
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return got_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<bool, std::string>> got_;
};

struct Call {
    explicit Call(const HostApp& app, std::shared_ptr<korvel::host::NativeWindow> window = nullptr)
        : app(app), window(std::move(window)) {}

    const HostApp& app;
    std::shared_ptr<korvel::host::NativeWindow> window;
    Answers answers;

    bool dispatch(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return dispatch_command(korvel::host::CommandCall{
            std::move(name), std::move(args), korvel::host::HostWindow(app.core_ptr(), "main", window), answers.reply()});
    }
};

TEST(DispatchCommand, takes_the_six_names_exactly) {
    const HostApp app = build_app();
    for (const std::string name : {"focus_window", "open_external", "update_progress", "set_print_dialog_active",
                                   "check_for_update", "install_update"}) {
        Call call{app};
        EXPECT_TRUE(call.dispatch(name)) << name;
        call.answers.first();
    }
    using std::string_literals::operator""s;
    for (const std::string& name : {"Focus_window"s, "focus_window "s, "focus"s, ""s, "update_progress\0"s}) {
        Call call{app};
        EXPECT_FALSE(call.dispatch(name)) << name;
        EXPECT_EQ(call.answers.count(), 0u) << name;
    }
}

TEST(DispatchCommand, update_progress_answers_the_state_compactly) {
    const HostApp app = build_app();
    auto& state = app.get_state<UpdateState>();
    state.downloaded.store(5242880);
    state.total.store(10485760);
    Call call{app};
    ASSERT_TRUE(call.dispatch("update_progress"));
    EXPECT_EQ(call.answers.first(), std::make_pair(true, std::string(R"({"downloaded":5242880,"total":10485760})")));
}

TEST(DispatchCommand, set_print_dialog_active_sets_the_guard_and_refuses_a_non_boolean) {
    const HostApp app = build_app();
    auto& guard = app.get_state<PrintGuard>();
    Call on{app};
    ASSERT_TRUE(on.dispatch("set_print_dialog_active", {{"active", true}}));
    EXPECT_EQ(on.answers.first(), std::make_pair(true, std::string("null")));
    EXPECT_TRUE(guard.active.load());

    Call text{app};
    ASSERT_TRUE(text.dispatch("set_print_dialog_active", {{"active", "false"}}));
    const auto refused = text.answers.first();
    EXPECT_FALSE(refused.first);
    EXPECT_TRUE(refused.second.starts_with("\"invalid args `active` for command `set_print_dialog_active`: "))
        << refused.second;
    EXPECT_TRUE(guard.active.load()) << "a refused call changes nothing";

    Call off{app};
    ASSERT_TRUE(off.dispatch("set_print_dialog_active", {{"active", false}}));
    EXPECT_EQ(off.answers.first().first, true);
    EXPECT_FALSE(guard.active.load());
}

TEST(DispatchCommand, focus_window_raises_a_web_view_window_and_refuses_any_other_caller) {
    const HostApp app = build_app();
    auto window = std::make_shared<RecordingWindow>();
    Call web_view{app, window};
    ASSERT_TRUE(web_view.dispatch("focus_window"));
    EXPECT_EQ(web_view.answers.first(), std::make_pair(true, std::string("null")));
    EXPECT_EQ(window->steps, (std::vector<std::string>{"unminimize", "set_focus"}));

    Call no_window{app};
    ASSERT_TRUE(no_window.dispatch("focus_window"));
    EXPECT_EQ(no_window.answers.first(),
              std::make_pair(false, std::string("\"the calling window is not a web-view window\"")));
}

TEST(DispatchCommand, open_external_refuses_a_host_off_the_list_and_a_missing_url) {
    const HostApp app = build_app();
    Call other_host{app};
    ASSERT_TRUE(other_host.dispatch("open_external", {{"url", "https://evil.example/korvel.example"}}));
    EXPECT_EQ(other_host.answers.first(), std::make_pair(false, std::string("\"not_allowed\"")));

    Call no_url{app};
    ASSERT_TRUE(no_url.dispatch("open_external"));
    const auto refused = no_url.answers.first();
    EXPECT_FALSE(refused.first);
    EXPECT_TRUE(refused.second.starts_with("\"invalid args `url` for command `open_external`: ")) << refused.second;
}

TEST(DispatchCommand, the_update_commands_answer_from_a_task) {
    const HostApp app = build_app();
    Call check{app};
    ASSERT_TRUE(check.dispatch("check_for_update"));
    EXPECT_EQ(check.answers.first(), std::make_pair(false, std::string("\"offline\"")));
    EXPECT_TRUE(app.get_state<UpdateState>().check_requested.load());

    Call nothing_pending{app};
    ASSERT_TRUE(nothing_pending.dispatch("install_update", {{"version", "1.0.12"}}));
    EXPECT_EQ(nothing_pending.answers.first(), std::make_pair(false, std::string("\"stale\"")));

    Call bad_version{app};
    ASSERT_TRUE(bad_version.dispatch("install_update", {{"version", "../1.0.12"}}));
    EXPECT_EQ(bad_version.answers.first(), std::make_pair(false, std::string("\"invalid\"")));
}

}  // namespace
}  // namespace korvel_desktop
