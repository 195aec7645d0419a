/*
 * Stops a real test backend with stop_backend and checks which processes are still alive
 * afterwards. start_backend spawns it from the bundle SetUp made, stores it in the shared backend_
 * state and waits for the grandchild's pid file, so that a stop after it acts on a tree already
 * running. The evidence comes from the events file the backend writes, from the pids and from the
 * time the stop took. Environment settings must precede the spawn, because the child gets its copy
 * then.
 */
#include "backend/backend_stop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>

#include "backend/backend_launch.hpp"
#include "platform/tcp.hpp"
#include "tests/fixtures/backend_fixture.hpp"

namespace korvel_desktop {
namespace {

using namespace std::chrono_literals;
using korvel::testing::KillAtExit;
using korvel::testing::TempDir;
using Clock = std::chrono::steady_clock;

// These tests tell the polite path (the backend ends by itself) from the kill path by
// what happened and by whether the 3 s grace period passed; they measure no speed.
class BackendStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KORVEL_TEST_HEALTH", "refuse", 1);
        setenv("KORVEL_TEST_EVENTS", events().c_str(), 1);
        setenv("KORVEL_TEST_GRANDCHILD", grandchild_file().c_str(), 1);
        korvel::testing::make_bundle(dir_.path() / "server");
    }
    // The argument says how the backend takes the end of its input: "exit" makes it end, "ignore"
    // makes it stay until it is killed. Returns the backend's pid and leaves the grandchild's in
    // grandchild_pid_.
    int start_backend(const char* stdin_behaviour) {
        setenv("KORVEL_TEST_STDIN", stdin_behaviour, 1);
        auto child = spawn_backend(dir_.path() / "server", "1.0.11");
        EXPECT_TRUE(child) << child.error().message;
        // Read now, because the next step moves the child into the state.
        int pid = child->pid();
        store_backend_child(backend_, std::move(*child));
        auto grandchild = korvel::testing::wait_for_file(grandchild_file());
        EXPECT_TRUE(grandchild);
        grandchild_pid_ = std::stoi(*grandchild);
        guards_.emplace_back(pid);
        guards_.emplace_back(grandchild_pid_);
        return pid;
    }
    std::filesystem::path events() const { return dir_.path() / "events"; }
    std::filesystem::path grandchild_file() const { return dir_.path() / "grandchild.pid"; }

    TempDir dir_;
    Backend backend_;
    int grandchild_pid_ = -1;
    // Declared last and so destroyed first, before the state and the temporary directory.
    std::list<KillAtExit> guards_;
};

TEST_F(BackendStopTest, no_child_returns_at_once) {
    stop_backend(backend_);
    EXPECT_FALSE(backend_.child.lock()->has_value());
}

TEST_F(BackendStopTest, an_obedient_backend_ends_by_itself_and_is_not_killed) {
    int pid = start_backend("exit");
    auto started = Clock::now();
    stop_backend(backend_);
    auto took = Clock::now() - started;

    EXPECT_FALSE(backend_.child.lock()->has_value());
    // A wait of 0 ms: the event must already be there when stop_backend returns.
    EXPECT_TRUE(korvel::testing::wait_for_event(events(), "exit", 0ms)) << "the backend ended on its own";
    EXPECT_FALSE(korvel::testing::process_alive(pid));
    // The kill path takes at least 3000 ms, so a bound of 2500 ms tells the two apart and still
    // allows for a slow machine.
    EXPECT_LT(took, 2500ms) << "no grace period should have passed";
    EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild_pid_))
        << "what the backend left running ends after it";
}

TEST_F(BackendStopTest, a_backend_that_ignores_its_input_is_killed_with_its_tree_after_the_grace_period) {
    int pid = start_backend("ignore");
    auto started = Clock::now();
    stop_backend(backend_);
    auto took = Clock::now() - started;

    EXPECT_FALSE(backend_.child.lock()->has_value());
    // "stdin-eof" without "exit" shows that the backend saw its input close and stayed, so only
    // the kill can have ended it.
    EXPECT_TRUE(korvel::testing::wait_for_event(events(), "stdin-eof", 0ms));
    EXPECT_FALSE(korvel::testing::wait_for_event(events(), "exit", 0ms));
    EXPECT_GE(took, 3000ms) << "30 pauses of 100 ms come before the kill";
    EXPECT_FALSE(korvel::testing::process_alive(pid));
    EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild_pid_));
}

TEST_F(BackendStopTest, a_second_caller_waits_for_the_first_and_then_finds_nothing) {
    int pid = start_backend("ignore");
    std::thread first([&] { stop_backend(backend_); });
    std::this_thread::sleep_for(200ms);  // the first call now holds the lock in its grace period
    auto started = Clock::now();
    stop_backend(backend_);
    auto second_took = Clock::now() - started;
    first.join();

    // About 200 ms of the 3000 ms have gone when the second call starts, which leaves some 2800 ms
    // to wait; the bound gives 300 ms of slack.
    EXPECT_GE(second_took, 2500ms) << "the second call must wait for the first one's lock";
    EXPECT_FALSE(korvel::testing::process_alive(pid));
    auto started_again = Clock::now();
    stop_backend(backend_);
    EXPECT_LT(Clock::now() - started_again, 100ms);
}

// Workers that keep the listening socket and a daemon in a session of its own, both left
// behind by the backend: whether it ends by itself or is killed, none of them survives the
// stop and the port is free afterwards.
TEST_F(BackendStopTest, what_the_backend_leaves_behind_ends_with_it_and_the_port_is_free) {
    struct Case {
        const char* stdin_behaviour;
    } cases[] = {{"exit"}, {"ignore"}};
    for (const auto& c : cases) {
        auto port = korvel::testing::free_port();
        auto orphans_file = dir_.path() / (std::string("orphans-") + c.stdin_behaviour);
        setenv("KORVEL_TEST_HEALTH", "ok", 1);
        setenv("KORVEL_TEST_PORT", std::to_string(port).c_str(), 1);
        setenv("KORVEL_TEST_ORPHANS", orphans_file.c_str(), 1);
        int pid = start_backend(c.stdin_behaviour);
        auto text = korvel::testing::wait_for_file(orphans_file);
        ASSERT_TRUE(text) << c.stdin_behaviour;
        // The worker's pid is on the first line and the daemon's on the second: "4101\n4102" gives
        // 4101 and 4102.
        auto worker = std::stoi(text->substr(0, text->find('\n')));
        auto daemon = std::stoi(text->substr(text->find('\n') + 1));
        guards_.emplace_back(worker);
        guards_.emplace_back(daemon);
        ASSERT_TRUE(korvel::testing::process_alive(worker) && korvel::testing::process_alive(daemon));
        // A signal to the backend's process group does not reach another session, so the stop has
        // to find the daemon in another way.
        ASSERT_NE(getsid(daemon), getsid(pid)) << "the daemon runs in a session of its own";

        stop_backend(backend_);
        EXPECT_FALSE(korvel::testing::process_alive(pid)) << c.stdin_behaviour;
        EXPECT_TRUE(korvel::testing::wait_until_dead(worker)) << c.stdin_behaviour;
        EXPECT_TRUE(korvel::testing::wait_until_dead(daemon)) << c.stdin_behaviour;
        EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild_pid_)) << c.stdin_behaviour;
        // Fails while any process still holds the listening socket, even one whose pid this test
        // does not know.
        EXPECT_TRUE(korvel::platform::probe_listen("127.0.0.1", port, 128)) << c.stdin_behaviour;
        // start_backend waits for this file; left in place, it would give the next round the pid
        // of the grandchild that has just ended.
        std::filesystem::remove(grandchild_file());
    }
}

}  // namespace
}  // namespace korvel_desktop
