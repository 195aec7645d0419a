/*
 * Runs the test backend as real child processes and checks what happens to them when a pipe is
 * closed or a record is destroyed.
 */
#include <gtest/gtest.h>

#include "child_process_fixture.hpp"
#include "platform/process.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using korvel::testing::fixture;
using korvel::testing::KillAtExit;
using korvel::testing::wait_for_exit;

TEST(ChildProcessTest, stdin_pipe_does_not_leak_into_later_children) {
    // If the writing end reached the second child, the first would never see its input end.
    auto first = spawn_process(fixture({}));
    ASSERT_TRUE(first);
    KillAtExit first_guard(first->pid());
    auto second = spawn_process(fixture({{"KORVEL_TEST_STDIN", "ignore"}}));
    ASSERT_TRUE(second);
    KillAtExit second_guard(second->pid());

    // The second child is running by now, so a writing end copied into it would keep the first
    // one's input open.
    first->close_stdin();
    EXPECT_EQ(wait_for_exit(*first), 0);
    second->kill_tree();
}

TEST(ChildProcessTest, releasing_the_record_neither_waits_for_nor_ends_the_child) {
    int pid = -1;
    {
        auto child = spawn_process(fixture({{"KORVEL_TEST_STDIN", "ignore"}}));
        ASSERT_TRUE(child);
        pid = child->pid();
    }
    KillAtExit guard(pid);
    // Gives a child that was ended with its record time to go before the check.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(korvel::testing::process_alive(pid));
}

}  // namespace
}  // namespace korvel::platform
