#include "platform/process_tree.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/detached_process.hpp"
#include "platform/process.hpp"
#include "tests/fixtures/backend_fixture.hpp"
#include "tests/fixtures/fixture_files.hpp"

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


// The state of this process's child pid ('Z' once it has ended uncollected), or 0 when pid
// is no child of ours (collected, or never one).
char child_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    return ppid == getpid() ? state : 0;
}

TEST(ProcessTreeTest, what_a_detached_start_leaves_behind_is_collected_once_it_has_ended) {
    ASSERT_TRUE(keep_orphaned_descendants());
    korvel::testing::TempDir dir;
    // A started child that has ended keeps its status for its record, whoever collects.
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "exit 7"};
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    // The launcher ends at once and leaves an orphan that ends a moment later, as a browser
    // started by a link opener does when it is closed.
    auto record = dir.path() / "orphan";
    ASSERT_TRUE(start_detached({"/bin/sh", {"-c", "sleep 1 & echo $! > '" + record.string() + "'"}, ""}));
    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    const int orphan = std::stoi(*text);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child_state(orphan) != 'Z' && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(child_state(orphan), 'Z') << "the orphan was adopted and has ended";

    reap_adopted_zombies();
    EXPECT_EQ(child_state(orphan), 0) << "the adopted orphan is collected";
    // The started child is left to its record (its keeper reports the end to it).
    std::optional<int> status;
    while (!(status = child->try_wait()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(status, 7);
}

}  // namespace
}  // namespace korvel::platform
