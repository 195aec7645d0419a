// Stopping the backend on Windows: its stdin closed, the polls, then taskkill of its tree,
// and the end of what its job still holds. The paths are told apart by what the backend
// logged, not by how long the stop took.

#include "backend/backend_stop.hpp"

#include <gtest/gtest.h>

#include <list>

#include "backend/backend_launch.hpp"
#include "platform/tcp.hpp"
#include "tests/backend/win32/backend_test_support.hpp"

namespace korvel_desktop {
namespace {

using namespace std::chrono_literals;
using korvel::testing::KillAtExit;
using korvel::testing::set_env;
using korvel::testing::TempDir;
using korvel::testing::utf8;

class BackendStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_env("KORVEL_TEST_HEALTH", "refuse");
        set_env("KORVEL_TEST_EVENTS", utf8(events()));
        set_env("KORVEL_TEST_GRANDCHILD", utf8(grandchild_file()));
        // taskkill.exe beside this test (the stub: wine's has no /T) records each start.
        set_env("KORVEL_TASKKILL_RECORD", utf8(taskkill_record()));
        korvel::testing::make_bundle(dir_.path() / "server");
    }
    void TearDown() override {
        for (const char* name : {"KORVEL_TEST_HEALTH", "KORVEL_TEST_EVENTS", "KORVEL_TEST_GRANDCHILD",
                                 "KORVEL_TASKKILL_RECORD", "KORVEL_TEST_STDIN", "KORVEL_TEST_PORT"})
            set_env(name, "");
    }
    int start_backend(const char* stdin_behaviour) {
        set_env("KORVEL_TEST_STDIN", stdin_behaviour);
        auto child = spawn_backend(dir_.path() / "server", "1.0.11");
        EXPECT_TRUE(child) << child.error().message;
        if (!child) return -1;
        int pid = child->pid();
        guards_.emplace_back(pid);
        store_backend_child(backend_, std::move(*child));
        auto grandchild = korvel::testing::wait_for_file(grandchild_file());
        EXPECT_TRUE(grandchild);
        grandchild_pid_ = grandchild ? std::stoi(*grandchild) : -1;
        guards_.emplace_back(grandchild_pid_);
        EXPECT_TRUE(korvel::testing::wait_for_event(events(), "start"));
        return pid;
    }
    bool taskkill_ran() const { return korvel::testing::read_text(taskkill_record()).has_value(); }
    std::filesystem::path events() const { return dir_.path() / "events"; }
    std::filesystem::path grandchild_file() const { return dir_.path() / "grandchild.pid"; }
    std::filesystem::path taskkill_record() const { return dir_.path() / "taskkill.txt"; }

    TempDir dir_;
    Backend backend_;
    int grandchild_pid_ = -1;
    std::list<KillAtExit> guards_;
};

TEST_F(BackendStopTest, no_child_returns_at_once) {
    stop_backend(backend_);
    EXPECT_FALSE(backend_.child.lock()->has_value());
    EXPECT_FALSE(taskkill_ran());
}

TEST_F(BackendStopTest, an_obedient_backend_ends_by_itself_and_is_not_killed) {
    int pid = start_backend("exit");
    stop_backend(backend_);

    EXPECT_FALSE(backend_.child.lock()->has_value());
    EXPECT_TRUE(korvel::testing::wait_for_event(events(), "exit", 0ms)) << "the backend ended on its own";
    EXPECT_FALSE(korvel::testing::process_alive(pid));
    EXPECT_FALSE(taskkill_ran()) << "an obedient backend needs no taskkill";
    EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild_pid_)) << "what the backend left running ends after it";
}

TEST_F(BackendStopTest, a_backend_that_ignores_its_input_is_killed_with_its_tree_by_taskkill) {
    int pid = start_backend("ignore");
    stop_backend(backend_);

    EXPECT_FALSE(backend_.child.lock()->has_value());
    EXPECT_TRUE(korvel::testing::wait_for_event(events(), "stdin-eof", 0ms)) << "its stdin was closed first";
    EXPECT_FALSE(korvel::testing::wait_for_event(events(), "exit", 0ms));
    auto killed = korvel::testing::read_text(taskkill_record());
    ASSERT_TRUE(killed) << "taskkill was not run";
    EXPECT_EQ(korvel::testing::record_values(*killed, "arg"),
              (std::vector<std::string>{"/PID", std::to_string(pid), "/T", "/F"}));
    // Started without a console window: a console of its own that has no window. Without the
    // flag a child of this test (which has no console) gets none under wine, and one with a
    // window on Windows, so one of the two lines fails either way.
    EXPECT_EQ(korvel::testing::record_values(*killed, "console"), std::vector<std::string>{"1"});
    EXPECT_EQ(korvel::testing::record_values(*killed, "console_window"), std::vector<std::string>{"0"});
    EXPECT_FALSE(korvel::testing::process_alive(pid));
    EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild_pid_));
}

TEST_F(BackendStopTest, a_second_caller_waits_for_the_first_and_then_finds_nothing) {
    int pid = start_backend("ignore");
    std::thread first([&] { stop_backend(backend_); });
    // The first call has closed the backend's stdin: it now polls, holding the lock.
    EXPECT_TRUE(korvel::testing::wait_for_event(events(), "stdin-eof"));
    stop_backend(backend_);
    // Had it not waited for the first call, the backend would still be running.
    EXPECT_TRUE(taskkill_ran());
    EXPECT_FALSE(korvel::testing::process_alive(pid));
    first.join();
    stop_backend(backend_);
    EXPECT_FALSE(backend_.child.lock()->has_value());
}

// A listening backend, obedient or not: afterwards none of its tree is left and the port is free.
TEST_F(BackendStopTest, after_the_stop_the_port_is_free) {
    for (const char* stdin_behaviour : {"exit", "ignore"}) {
        auto port = korvel::testing::free_port();
        set_env("KORVEL_TEST_HEALTH", "ok");
        set_env("KORVEL_TEST_PORT", std::to_string(port));
        std::filesystem::remove(grandchild_file());
        std::filesystem::remove(events());
        int pid = start_backend(stdin_behaviour);
        ASSERT_TRUE(korvel::testing::wait_for_event(events(), "listening")) << stdin_behaviour;
        ASSERT_FALSE(korvel::platform::probe_listen("127.0.0.1", port, 128)) << stdin_behaviour;

        stop_backend(backend_);
        EXPECT_FALSE(korvel::testing::process_alive(pid)) << stdin_behaviour;
        EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild_pid_)) << stdin_behaviour;
        EXPECT_TRUE(korvel::platform::probe_listen("127.0.0.1", port, 128)) << stdin_behaviour;
    }
}

}  // namespace
}  // namespace korvel_desktop
