/*
 * Runs real child processes to check how they are started, polled and ended, along with everything
 * they start themselves. The children are mostly a test backend steered by KORVEL_TEST_ variables,
 * which writes its environment or the ids of its descendants to a file that the test waits for.
 * The tests then look at those ids, at the port and at waitpid to see who is alive, who was reaped
 * and what is still held. An assertion may leave a test early, so each id gets a KillAtExit guard
 * as soon as it is known.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process_tree.hpp"
#include "platform/tcp.hpp"
#include "tests/fixtures/backend_fixture.hpp"
#include "tests/platform/child_process_fixture.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using korvel::testing::fixture;
using korvel::testing::KillAtExit;
using korvel::testing::TempDir;
using korvel::testing::wait_for_exit;

// Reads the parent's id from /proc. The program name stands in parentheses and may itself hold
// blanks or parentheses, so parsing starts after the last one: "12 (a) b) S 7" gives 7. Without
// such a process the line stays empty, rfind gives npos, adding 1 wraps to 0, and the result is
// -1.
int getppid_of(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    int ppid = -1;
    std::sscanf(line.c_str() + line.rfind(')') + 1, " %*c %d", &ppid);
    return ppid;
}

// ECHILD means that the id is no longer a child of this process, so someone has already waited for
// it. A running child gives 0 and thus false. An ended child not yet waited for also gives false,
// but this very call reaps it, so a second call would say true.
bool reaped(int pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ChildProcessTest, child_gets_working_directory_program_path_and_replaced_environment) {
    TempDir dir("korvel dir with blanks");
    auto record = dir.path() / "record.txt";
    // Both variables are set in the parent before the spawn: the options override the first, and
    // the second can reach the child only by inheritance.
    setenv("KORVEL_TEST_REPLACED", "from the parent", 1);
    setenv("KORVEL_TEST_INHERITED", "kept", 1);
    auto options = fixture({{"KORVEL_TEST_REPLACED", "from the options"}, {"KORVEL_TEST_RECORD", record.string()}});
    options.working_directory = dir.path();
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());

    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(korvel::testing::record_values(*text, "cwd"), std::vector<std::string>{dir.path().string()});
    EXPECT_EQ(korvel::testing::record_values(*text, "argv"),
              std::vector<std::string>{korvel::testing::test_backend_program().string()});
    auto env = korvel::testing::record_values(*text, "env");
    EXPECT_EQ(std::count(env.begin(), env.end(), "KORVEL_TEST_REPLACED=from the options"), 1);
    // Counting by name catches a value that was appended instead of replaced: the list would then
    // hold both the parent's entry and the new one, and the count would be 2.
    EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("KORVEL_TEST_REPLACED="); }), 1);
    EXPECT_EQ(std::count(env.begin(), env.end(), "KORVEL_TEST_INHERITED=kept"), 1);
    child->kill_tree();
}

TEST(ChildProcessTest, closing_stdin_ends_a_child_that_reads_it_and_the_poll_reaps_it) {
    auto child = spawn_process(fixture({}));
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    EXPECT_EQ(child->try_wait(), std::nullopt);
    EXPECT_EQ(getpgid(child->pid()), child->pid()) << "the child leads a process group of its own";

    child->close_stdin();
    // The exit is seen through the child object, and the check after it shows that this also
    // removed the zombie.
    EXPECT_EQ(wait_for_exit(*child), 0);
    EXPECT_TRUE(reaped(child->pid()));
}

TEST(ChildProcessTest, kill_tree_ends_a_grandchild_that_left_the_process_group) {
    TempDir dir;
    auto grandchild_file = dir.path() / "grandchild.pid";
    auto child = spawn_process(fixture({{"KORVEL_TEST_STDIN", "ignore"}, {"KORVEL_TEST_GRANDCHILD", grandchild_file.string()}}));
    ASSERT_TRUE(child);
    KillAtExit guard(child->pid());
    auto text = korvel::testing::wait_for_file(grandchild_file);
    ASSERT_TRUE(text);
    int grandchild = std::stoi(*text);
    KillAtExit grandchild_guard(grandchild);
    ASSERT_TRUE(korvel::testing::process_alive(grandchild));
    ASSERT_NE(getpgid(grandchild), child->pid()) << "the grandchild must have left the group";

    // A signal to the child's process group would miss the grandchild, so kill_tree has to find it
    // in another way.
    child->kill_tree();
    EXPECT_TRUE(reaped(child->pid()));
    EXPECT_TRUE(korvel::testing::wait_until_dead(grandchild));
    // Once reaped, the id may be given to an unrelated process. The empty result here therefore
    // does not mean "still running", as it does for a live child.
    EXPECT_EQ(child->try_wait(), std::nullopt) << "a reaped child is not polled again";
}

TEST(ChildProcessTest, end_remaining_tree_ends_what_an_ended_child_left_and_nothing_else_of_ours) {
    // This must come before the forks: orphans are then handed to this process instead of init,
    // which the check of the parent's id below relies on.
    ASSERT_TRUE(keep_orphaned_descendants());
    // Ours but not the child's: what the link opener leaves behind (a browser, adopted by
    // us once the opener has ended, in our own session), and another child that we started.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t opener = fork();
    if (opener == 0) {
        // Forking twice makes an orphan: the opener exits at once and its child stays. The test
        // knows only the opener's id, so the other one comes back through the pipe.
        pid_t browser = fork();
        if (browser == 0) {
            for (;;) pause();
        }
        (void)!write(report[1], &browser, sizeof browser);
        // _exit skips the exit handlers and stream buffers that the fork copied from the test
        // process.
        _exit(0);
    }
    pid_t own = -1;
    ASSERT_EQ(read(report[0], &own, sizeof own), static_cast<ssize_t>(sizeof own));
    close(report[0]);
    close(report[1]);
    // After this wait the opener is gone and its child has its new parent, so the id read below is
    // settled.
    waitpid(opener, nullptr, 0);
    KillAtExit own_guard(own);
    ASSERT_EQ(getppid_of(own), getpid()) << "adopted by this process";
    auto other = spawn_process(fixture({{"KORVEL_TEST_STDIN", "ignore"}}));
    ASSERT_TRUE(other);
    KillAtExit other_guard(other->pid());

    TempDir dir;
    auto orphans_file = dir.path() / "orphans";
    auto port = korvel::testing::free_port();
    SpawnOptions options;
    options.program = korvel::testing::test_backend_program();
    options.env = {{"KORVEL_TEST_PORT", std::to_string(port)}, {"KORVEL_TEST_ORPHANS", orphans_file.string()}};
    options.pipe_stdin = true;
    auto child = spawn_process(options);
    ASSERT_TRUE(child);
    KillAtExit guard(child->pid());
    auto text = korvel::testing::wait_for_file(orphans_file);
    ASSERT_TRUE(text);
    // The file holds one id per line, the worker's first: "12\n34\n" gives 12 and 34, as stoi
    // stops at the line's end.
    int worker = std::stoi(text->substr(0, text->find('\n')));
    int daemon = std::stoi(text->substr(text->find('\n') + 1));
    KillAtExit worker_guard(worker);
    KillAtExit daemon_guard(daemon);

    child->close_stdin();
    ASSERT_EQ(wait_for_exit(*child), 0);
    ASSERT_TRUE(korvel::testing::process_alive(worker) && korvel::testing::process_alive(daemon))
        << "the child's end alone leaves them";
    EXPECT_FALSE(probe_listen("127.0.0.1", port, 128)) << "and they keep its port";

    // The child has already been reaped here, so its descendants must be found without it as a
    // living parent.
    child->end_remaining_tree();
    EXPECT_TRUE(korvel::testing::wait_until_dead(worker));
    EXPECT_TRUE(korvel::testing::wait_until_dead(daemon));
    EXPECT_TRUE(reaped(worker) && reaped(daemon)) << "no zombie is left behind";
    EXPECT_TRUE(probe_listen("127.0.0.1", port, 128));
    // Like the worker and the daemon, this process was adopted after its parent ended. Ending
    // every adopted child would take it too.
    EXPECT_TRUE(korvel::testing::process_alive(own));
    EXPECT_TRUE(korvel::testing::process_alive(other->pid()));
    other->kill_tree();
    // No child object stands for this process, so it is killed and reaped by hand.
    kill(own, SIGKILL);
    waitpid(own, nullptr, 0);
}

// A crash or a kill of the process that started the child runs none of its code: the
// child, its worker and its daemon in a session of its own still end, and the port is free.
TEST(ChildProcessTest, the_whole_tree_ends_when_the_process_that_started_it_is_killed) {
    TempDir dir;
    auto orphans_file = dir.path() / "orphans";
    auto port = korvel::testing::free_port();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t owner = fork();
    if (owner == 0) {
        close(report[0]);
        SpawnOptions options;
        options.program = korvel::testing::test_backend_program();
        // The owner's death also closes the child's stdin pipe. Ignoring stdin keeps that from
        // being what ends the child.
        options.env = {{"KORVEL_TEST_STDIN", "ignore"},
                       {"KORVEL_TEST_PORT", std::to_string(port)},
                       {"KORVEL_TEST_ORPHANS", orphans_file.string()}};
        options.pipe_stdin = true;
        auto child = spawn_process(options);
        // A failed spawn is sent as -1, so the test fails on the id instead of waiting for a
        // report.
        int pid = child ? child->pid() : -1;
        (void)!write(report[1], &pid, sizeof pid);
        // The forked copy must never return into the test runner; it stays here until it is
        // killed.
        for (;;) pause();
    }
    KillAtExit owner_guard(owner);
    // While the test kept its own write end open, the read below could not see an end of file if
    // the owner died before reporting.
    close(report[1]);
    int backend = -1;
    ASSERT_EQ(read(report[0], &backend, sizeof backend), static_cast<ssize_t>(sizeof backend));
    close(report[0]);
    ASSERT_GT(backend, 0);
    KillAtExit backend_guard(backend);
    auto text = korvel::testing::wait_for_file(orphans_file);
    ASSERT_TRUE(text);
    int worker = std::stoi(text->substr(0, text->find('\n')));
    int daemon = std::stoi(text->substr(text->find('\n') + 1));
    KillAtExit worker_guard(worker);
    KillAtExit daemon_guard(daemon);
    ASSERT_FALSE(probe_listen("127.0.0.1", port, 128)) << "the tree listens on the port";

    ASSERT_EQ(kill(owner, SIGKILL), 0);
    ASSERT_EQ(waitpid(owner, nullptr, 0), owner);
    // This deadline is for the port and starts right after the kill. The waits for the three
    // processes have limits of their own, but the time they take counts against it.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (int pid : {backend, worker, daemon}) {
        EXPECT_TRUE(korvel::testing::wait_until_dead(pid, 2s)) << "process " << pid << " outlived its owner";
    }
    // A process whose main thread is a zombie may still have other threads closing its
    // descriptors (a sanitizer's own thread, say), so the port is freed a moment later.
    bool freed = probe_listen("127.0.0.1", port, 128).has_value();
    while (!freed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        freed = probe_listen("127.0.0.1", port, 128).has_value();
    }
    EXPECT_TRUE(freed) << "the port is still taken 2 s after the owner was killed";
}

TEST(ChildProcessTest, a_missing_program_fails_with_the_system_message_and_code) {
    SpawnOptions options;
    options.program = "/nonexistent/korvel-server.exe";
    options.pipe_stdin = true;
    // The child is to run another program, yet the failure to start it must come back as the
    // result of the spawn, not as a child that ends early.
    auto child = spawn_process(options);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, support::ErrorKind::NotFound);
    EXPECT_EQ(child.error().code, ENOENT);
    // The message is the system's text for ENOENT followed by its number, 2, in parentheses.
    EXPECT_EQ(child.error().message, "No such file or directory (2)");
}

}  // namespace
}  // namespace korvel::platform
