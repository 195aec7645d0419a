#include "platform/process_tree.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tests/fixtures/backend_fixture.hpp"

namespace korvel::platform {
namespace {

using korvel::testing::KillAtExit;

// A child that waits, and a grandchild under it that waits too; both end with the test.
// With orphan set, the child ends at once and leaves the grandchild behind.
struct Family {
    explicit Family(bool orphan) {
        int report[2];
        if (pipe(report) != 0) return;
        child = fork();
        if (child == 0) {
            pid_t grandchild_pid = fork();
            if (grandchild_pid == 0) {
                for (;;) pause();
            }
            (void)!write(report[1], &grandchild_pid, sizeof grandchild_pid);
            if (orphan) _exit(0);
            for (;;) pause();
        }
        close(report[1]);
        (void)!read(report[0], &grandchild, sizeof grandchild);
        close(report[0]);
        if (orphan) {
            waitpid(child, nullptr, 0);
            child = -1;
        }
        child_guard.set(child);
        grandchild_guard.set(grandchild);
    }
    pid_t child = -1;
    pid_t grandchild = -1;
    KillAtExit child_guard;
    KillAtExit grandchild_guard;
};

TEST(ProcessTreeTest, children_and_their_children_are_our_descendants_and_nothing_else_is) {
    Family family(false);
    ASSERT_GT(family.grandchild, 0);
    EXPECT_TRUE(is_own_descendant(family.child));
    EXPECT_TRUE(is_own_descendant(family.grandchild));
    EXPECT_FALSE(is_own_descendant(getpid()));
    EXPECT_FALSE(is_own_descendant(getppid()));
    EXPECT_FALSE(is_own_descendant(1));
    EXPECT_FALSE(is_own_descendant(0));
    EXPECT_FALSE(is_own_descendant(-1));
}

TEST(ProcessTreeTest, an_orphan_leaves_our_tree_unless_we_keep_orphaned_descendants) {
    {
        Family family(true);
        ASSERT_GT(family.grandchild, 0);
        EXPECT_FALSE(is_own_descendant(family.grandchild)) << "adopted elsewhere";
    }
    ASSERT_TRUE(keep_orphaned_descendants());
    Family family(true);
    ASSERT_GT(family.grandchild, 0);
    EXPECT_TRUE(is_own_descendant(family.grandchild)) << "adopted by this process";
    kill(family.grandchild, SIGKILL);
    waitpid(family.grandchild, nullptr, 0);
}

}  // namespace
}  // namespace korvel::platform
