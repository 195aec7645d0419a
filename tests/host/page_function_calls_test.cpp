/*
 * Calls the functions that the host itself offers to pages, named group|function, and checks their
 * answers as JSON. The fixture sets up a core with known settings and one fake window; its call()
 * runs a function directly, without the admission step, and collects the reply. Resources, event
 * listeners and the window outlast a single call, so several tests are sequences whose order
 * matters.
 */
#include <gtest/gtest.h>

#include "host/app_core.hpp"
#include "host/page_function_calls.hpp"
#include "host/page_functions.hpp"

namespace korvel::host {
namespace {

using nlohmann::json;

// A window without a screen: it reports fixed facts, keeps the maximized flag so that a later
// query sees a toggle, and stores scripts instead of running them, which lets tests see the events
// sent to the page.
class FakeWindow final : public NativeWindow {
public:
    bool is_webview_window() const override { return true; }
    support::Result<void> navigate(const std::string&) override { return {}; }
    support::Result<void> unminimize() override { return {}; }
    support::Result<void> set_focus() override { return {}; }
    void close() override {}
    std::string current_url() const override { return "korvel://localhost/index.html"; }
    std::string title() const override { return "KORVEL"; }
    WindowFacts facts() const override {
        WindowFacts f;
        f.inner_width = 1280;
        f.inner_height = 800;
        f.maximized = maximized;
        return f;
    }
    void toggle_maximize() override { maximized = !maximized; }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    bool maximized = false;
    std::vector<std::string> scripts;
};

struct Answer {
    bool ok;
    json value;
};

class PageFunctionsTest : public testing::Test {
protected:
    // The core, under the label main, and the fixture share one window object, so a change made
    // through either is seen through the other.
    PageFunctionsTest() : core(std::make_shared<AppCore>(nullptr)) {
        core->config.settings.product_name = "KORVEL";
        core->config.settings.identifier = "com.korvel.platform";
        core->config.package_info.version = {1, 0, 11, {}, {}};
        window = std::make_shared<FakeWindow>();
        core->windows["main"] = window;
    }

    // Starts from a failed answer with a null value, so a function that does not reply shows up as
    // a failure. The reply writes to this local, so it must come before call_page_function
    // returns. The window pointer in the context is null once a test has reset window.
    Answer call(std::string_view name, json args = json::object()) {
        Answer answer{false, nullptr};
        CommandReply reply([&](bool ok, std::string payload) { answer = {ok, json::parse(payload)}; });
        PageFunctionContext context{*core, label, window.get()};
        call_page_function(context, name, args, reply);
        return answer;
    }

    std::shared_ptr<AppCore> core;
    std::shared_ptr<FakeWindow> window;
    std::string label = "main";
};

TEST_F(PageFunctionsTest, ApplicationAndWindowQueriesAnswerFromTheRunningApplication) {
    EXPECT_EQ(call("app|name").value, "KORVEL");
    EXPECT_EQ(call("app|identifier").value, "com.korvel.platform");
    EXPECT_EQ(call("app|version").value, "1.0.11");
    EXPECT_EQ(call("window|title").value, "KORVEL");
    EXPECT_EQ(call("window|inner_size").value, (json{{"width", 1280}, {"height", 800}}));
    EXPECT_EQ(call("window|get_all_windows").value, json::array({"main"}));
    EXPECT_EQ(call("window|is_maximized").value, false);
    EXPECT_TRUE(call("window|internal_toggle_maximize").ok);
    EXPECT_EQ(call("window|is_maximized").value, true);
}

TEST_F(PageFunctionsTest, PathFunctions) {
    EXPECT_EQ(call("path|basename", {{"path", "/a/b/report.pdf"}, {"ext", ".pdf"}}).value, "report");
    EXPECT_EQ(call("path|dirname", {{"path", "/a/b/report.pdf"}}).value, "/a/b");
    EXPECT_EQ(call("path|extname", {{"path", "/a/b/report.pdf"}}).value, "pdf");
    EXPECT_EQ(call("path|is_absolute", {{"path", "a/b"}}).value, false);
    // The parts join to /a/b/../c/d, and b/.. cancels out.
    EXPECT_EQ(call("path|join", {{"paths", {"/a", "b/../c", "d"}}}).value, "/a/c/d");
    EXPECT_EQ(call("path|normalize", {{"path", "/a/./b/../c"}}).value, "/a/c");
    // Climbing out of the base directory with .. is a failure; the path is not quietly shortened
    // to fit.
    auto escaped = call("path|resolve_directory", {{"directory", "AppData"}, {"path", "../../etc/passwd"}});
    EXPECT_FALSE(escaped.ok) << escaped.value;
    auto missing = call("path|dirname");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "invalid args `path` for command `path|dirname`: command path|dirname missing required key path");
}

TEST_F(PageFunctionsTest, ImagesLiveInTheResourceTableUntilClosed) {
    // Two pixels in one row at four bytes each need exactly 8 bytes; the 3 bytes in the last call
    // do not fill that and are refused.
    auto created = call("image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
    ASSERT_TRUE(created.ok) << created.value;
    auto rid = created.value.get<std::uint32_t>();
    EXPECT_EQ(call("image|size", {{"rid", rid}}).value, (json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(call("image|rgba", {{"rid", rid}}).value, json({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(call("resources|close", {{"rid", rid}}).ok);
    EXPECT_FALSE(call("image|size", {{"rid", rid}}).ok);
    EXPECT_FALSE(call("image|new", {{"rgba", {1, 2, 3}}, {"width", 2}, {"height", 1}}).ok);
}

TEST_F(PageFunctionsTest, EventsReachTheListenersOfTheirName) {
    auto id = call("event|listen", {{"event", "saved"}});
    ASSERT_TRUE(id.ok);
    call("event|emit", {{"event", "other"}, {"payload", 1}});
    // Delivery shows as a script run in the window, so an empty list means that the event named
    // other did not reach the listener for saved.
    EXPECT_TRUE(window->scripts.empty());
    call("event|emit", {{"event", "saved"}, {"payload", {{"n", 2}}}});
    ASSERT_EQ(window->scripts.size(), 1u);
    EXPECT_NE(window->scripts[0].find("\"payload\":{\"n\":2}"), std::string::npos) << window->scripts[0];
    call("event|unlisten", {{"event", "saved"}, {"eventId", id.value}});
    call("event|emit", {{"event", "saved"}});
    EXPECT_EQ(window->scripts.size(), 1u);
}

TEST_F(PageFunctionsTest, MenusAndTrayIconsAreNotSupported) {
    auto answer = call("menu|new");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "Command menu|new is not supported by this host");
    EXPECT_EQ(call("tray|new").value, "Command tray|new is not supported by this host");
}

// Every function of a group's default set is one a page may be granted, so each must have
// an answer of its own rather than "not found" (menus and trays answer "not supported").
TEST_F(PageFunctionsTest, EveryDefaultSetFunctionIsAnswered) {
    for (const auto& group : kPageFunctionGroups) {
        for (std::string_view function : group.default_set) {
            std::string name = std::string(group.name) + "|" + std::string(function);
            // Called without arguments, a function may fail for want of one. That still counts as
            // an answer, because just the "not found" text is ruled out.
            auto answer = call(name);
            if (answer.ok) continue;
            EXPECT_NE(answer.value, "Command " + name + " not found");
        }
    }
}

TEST_F(PageFunctionsTest, NamesOutsideTheTablesAreNotFound) {
    // The last name pairs title, a real function of another group, with a group that does not
    // exist: both halves have to match.
    for (std::string_view name : {"window|no_such_function", "app|set_app_theme", "webview|print", "nogroup|title"}) {
        auto answer = call(name);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.value, "Command " + std::string(name) + " not found");
    }
}

TEST_F(PageFunctionsTest, WindowQueriesOfAGoneWindowFailButListsStillAnswer) {
    // Drops the fixture's pointer alone. The core's table still holds the window, so the lists can
    // name main, while the context carries null and functions that need the window itself fail.
    window.reset();
    EXPECT_EQ(call("window|get_all_windows").value, json::array({"main"}));
    EXPECT_EQ(call("webview|get_all_webviews").value, json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
    for (std::string_view name : {"window|title", "window|is_maximized", "window|monitor_from_point",
                                  "webview|webview_size", "window|internal_toggle_maximize"}) {
        auto answer = call(name);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.value, "the calling window is gone") << name;
    }
}

TEST_F(PageFunctionsTest, ArgumentsOfTheWrongTypeAreNamedInTheFailure) {
    EXPECT_EQ(call("path|dirname", {{"path", 7}}).value,
              "invalid args `path` for command `path|dirname`: invalid type: integer `7`, expected a string");
    // -1 is an integer but outside u32, and 256 below is one more than a byte holds; both are
    // refused rather than wrapped.
    EXPECT_EQ(call("resources|close", {{"rid", -1}}).value,
              "invalid args `rid` for command `resources|close`: invalid type: integer `-1`, expected u32");
    EXPECT_EQ(call("image|from_bytes", {{"bytes", {1, 256}}}).value, "bytes are 0 to 255");
}

}  // namespace
}  // namespace korvel::host
