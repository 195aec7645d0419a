// Storing a started backend in the Backend state, the same on every platform.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "backend/backend_launch.hpp"
#include "tests/backend/backend_launch_fixture.hpp"

namespace korvel_desktop {
namespace {

using korvel::testing::BackendLaunchTest;
using korvel::testing::KillAtExit;

TEST_F(BackendLaunchTest, storing_a_child_over_another_releases_the_old_one_without_ending_it) {
    // With "exit" the first backend could end by itself once its input closes on release, which
    // would look like a kill.
    korvel::testing::set_env("KORVEL_TEST_STDIN", "ignore");
    Backend backend;
    auto first = spawn_backend(bundle(), "1.0.11");
    auto second = spawn_backend(bundle(), "1.0.11");
    ASSERT_TRUE(first && second);
    int first_pid = first->pid();
    int second_pid = second->pid();
    // After the second store the state no longer reaches the first backend, and the kill at the
    // end of the test ends only the second, so the first needs a guard of its own.
    KillAtExit first_guard(first_pid), second_guard(second_pid);

    store_backend_child(backend, std::move(*first));
    store_backend_child(backend, std::move(*second));
    EXPECT_EQ(backend.child.lock()->value().pid(), second_pid);
    // Gives a wrong kill time to take effect before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(korvel::testing::process_alive(first_pid));
    backend.child.lock()->value().kill_tree();
}

}  // namespace
}  // namespace korvel_desktop
