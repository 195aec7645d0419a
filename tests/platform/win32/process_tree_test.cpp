/*
 * Checks which processes is_own_descendant counts as ours, and that a child tree does not outlive
 * a process that crashes. Family starts the test backend as a child with a sleeping grandchild and
 * keeps both pids for the first two tests. One asks about both while the tree is whole, the other
 * after the child has ended and left the grandchild orphaned. The last test uses a separate
 * program that starts such a tree and crashes, and waits for both pids to die.
 */
#include "platform/process_tree.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include "platform/process.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using korvel::testing::KillAtExit;
using korvel::testing::TempDir;

std::string utf8(const std::filesystem::path& path) {
    // u8string gives char8_t text in C++20, which does not convert to std::string, so it is copied
    // element by element.
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The test backend with a grandchild that sleeps; with stdin_exit the child ends once its
// stdin is closed and leaves the grandchild behind.
struct Family {
    // A constructor cannot use ASSERT macros, so a failed step just returns and grandchild stays
    // -1. Tests must check that it is above 0 before they use either process. Each guard is set as
    // soon as its pid is known, so that a later failure still leaves the started child guarded.
    Family(const TempDir& dir, bool stdin_exit) {
        auto grandchild_file = dir.path() / "grandchild.pid";
        SpawnOptions options;
        options.program = korvel::testing::test_backend_program();
        options.env = {{"KORVEL_TEST_HEALTH", "refuse"},
                       {"KORVEL_TEST_STDIN", stdin_exit ? "exit" : "ignore"},
                       {"KORVEL_TEST_GRANDCHILD", utf8(grandchild_file)}};
        options.pipe_stdin = true;
        auto spawned = spawn_process(options);
        if (!spawned) return;
        child = std::move(*spawned);
        child_guard.set(child.pid());
        auto text = korvel::testing::wait_for_file(grandchild_file);
        if (!text) return;
        grandchild = std::stoi(*text);
        grandchild_guard.set(grandchild);
    }
    ChildProcess child;
    int grandchild = -1;
    // Members are destroyed in reverse order, so both guards go before the child object does.
    KillAtExit child_guard;
    KillAtExit grandchild_guard;
};

std::optional<int> wait_for_exit(ChildProcess& child) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto status = child.try_wait()) return status;
        std::this_thread::sleep_for(5ms);
    }
    // An empty result after 10 s equals no exit code, so a caller's ASSERT_EQ fails on a timeout
    // as well.
    return std::nullopt;
}

int parent_of_this_process() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set.
    entry.dwSize = sizeof entry;
    int parent = -1;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = static_cast<int>(entry.th32ParentProcessID);
    CloseHandle(snapshot);
    return parent;
}

TEST(ProcessTreeTest, children_and_their_children_are_our_descendants_and_nothing_else_is) {
    ASSERT_TRUE(keep_orphaned_descendants());
    TempDir dir;
    Family family(dir, false);
    ASSERT_GT(family.grandchild, 0);
    EXPECT_TRUE(is_own_descendant(family.child.pid()));
    EXPECT_TRUE(is_own_descendant(family.grandchild));
    EXPECT_FALSE(is_own_descendant(static_cast<int>(GetCurrentProcessId())));
    int parent = parent_of_this_process();
    // 0 and -1 are left to the two checks further down.
    if (parent > 0) {
        EXPECT_FALSE(is_own_descendant(parent));
    }
    EXPECT_FALSE(is_own_descendant(0));
    EXPECT_FALSE(is_own_descendant(-1));
    family.child.kill_tree();
    // kill_tree leaves the tree running when taskkill refuses, so the rest is ended through the
    // job; the next check needs the grandchild gone.
    family.child.end_remaining_tree();
    EXPECT_FALSE(is_own_descendant(family.grandchild)) << "an ended process descends from no one";
}

TEST(ProcessTreeTest, an_orphan_stays_our_descendant_through_its_ended_parents_job) {
    ASSERT_TRUE(keep_orphaned_descendants());
    TempDir dir;
    Family family(dir, true);
    ASSERT_GT(family.grandchild, 0);
    family.child.close_stdin();
    // The child must have ended before the question is asked, or the grandchild would still be
    // found through a living parent.
    ASSERT_EQ(wait_for_exit(family.child), 0);
    ASSERT_TRUE(korvel::testing::process_alive(family.grandchild));
    // Its parent link names a process that is gone.
    EXPECT_TRUE(is_own_descendant(family.grandchild));
}

TEST(ProcessTreeTest, a_child_tree_ends_with_a_process_that_crashes_holding_it) {
    TempDir dir;
    auto child_file = dir.path() / "child.pid";
    auto grandchild_file = dir.path() / "grandchild.pid";
    SpawnOptions options;
    options.program = KORVEL_SPAWN_AND_CRASH;
    options.args = {utf8(child_file), utf8(grandchild_file), utf8(korvel::testing::test_backend_program())};
    auto crasher = spawn_process(options);
    ASSERT_TRUE(crasher) << crasher.error().message;
    KillAtExit crasher_guard(crasher->pid());
    auto child_text = korvel::testing::wait_for_file(child_file);
    ASSERT_TRUE(child_text) << "the crashing process started its child";
    // Read without waiting, so this file has to be complete before the child's file appears.
    auto grandchild_text = korvel::testing::read_text(grandchild_file);
    ASSERT_TRUE(grandchild_text);
    int child = std::stoi(*child_text);
    int grandchild = std::stoi(*grandchild_text);
    KillAtExit child_guard(child);
    KillAtExit grandchild_guard(grandchild);
    // The crashing program ends with code 9; any other code means that it failed in a different
    // way.
    ASSERT_EQ(wait_for_exit(*crasher), 9);
    // Nothing in this process waits for the crashed program's job to end, so both pids are given
    // time to die instead of being checked once.
    EXPECT_TRUE(korvel::testing::wait_until_dead(child)) << "the child ended with its job";
    EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild)) << "and its own child with it";
}

}  // namespace
}  // namespace korvel::platform
