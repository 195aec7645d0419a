/*
 * Runs spawn_process with real children and checks what a child receives, how its end is seen and
 * how its tree is ended. Most tests start the test backend through fixture and steer it by
 * environment variables; where the child's view matters, it writes a record file that the test
 * waits for and reads back. An exit code is taken by polling, and can be taken once. The kill_tree
 * tests set variables in this process just around the call, from where the taskkill it starts
 * inherits them.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/os_error.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"
#include "tests/platform/child_process_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel::testing::fixture;
using korvel::testing::KillAtExit;
using korvel::testing::TempDir;
using korvel::testing::wait_for_exit;
using korvel::testing::utf8;

// Returns whole NAME=value entries whose name matches without regard to case. All matches are
// returned, so a variable that reached the child twice in different spellings shows up as two
// entries and fails a comparison with one. An entry that begins with = has an empty name here and
// matches none of the names asked for.
std::vector<std::string> names_like(const std::vector<std::string>& env, std::string_view name) {
    std::vector<std::string> found;
    for (const auto& entry : env) {
        std::string entry_name = entry.substr(0, entry.find('='));
        // The sizes are compared first because std::equal is given no end for name and would
        // otherwise read past it when the entry's name is longer.
        if (entry_name.size() == name.size() &&
            std::equal(entry_name.begin(), entry_name.end(), name.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            found.push_back(entry);
    }
    return found;
}

TEST(ChildProcessTest, child_gets_quoted_program_working_directory_and_case_insensitively_replaced_environment) {
    TempDir dir("korvel dir with blanks \xC3\xBC");
    auto record = dir.path() / "record.txt";
    // Spelled in lower case here and in upper case in the options. Windows treats both as one
    // variable, so the child must get a single entry, with the value and the spelling of the
    // options.
    SetEnvironmentVariableW(L"korvel_test_replaced", L"from the parent");
    SetEnvironmentVariableW(L"KORVEL_TEST_INHERITED", L"kept");
    auto options = fixture({{"KORVEL_TEST_REPLACED", "from the options"}, {"KORVEL_TEST_RECORD", utf8(record)}});
    options.working_directory = dir.path();
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());

    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(korvel::testing::record_values(*text, "cwd"), std::vector<std::string>{utf8(dir.path())});
    std::string program = utf8(fs::absolute(korvel::testing::test_backend_program()));
    EXPECT_EQ(korvel::testing::record_values(*text, "cmdline"), std::vector<std::string>{"\"" + program + "\""})
        << "the program path in double quotes and nothing else";
    auto env = korvel::testing::record_values(*text, "env");
    EXPECT_EQ(names_like(env, "KORVEL_TEST_REPLACED"), std::vector<std::string>{"KORVEL_TEST_REPLACED=from the options"});
    EXPECT_EQ(names_like(env, "KORVEL_TEST_INHERITED"), std::vector<std::string>{"KORVEL_TEST_INHERITED=kept"});
    child->kill_tree();
    // Children started later by this process would otherwise inherit it.
    SetEnvironmentVariableW(L"korvel_test_replaced", nullptr);
}

TEST(ChildProcessTest, arguments_reach_the_child_as_given) {
    TempDir dir;
    auto record = dir.path() / "record.txt";
    // Each argument needs its own care on a Windows command line. An empty one vanishes unless
    // quoted, a quote inside must be escaped, and backslashes count double only before a quote. So
    // the last backslash of "C:\\dir with blank\\" would escape the closing quote if it were not
    // doubled, while the one in "trailing\\" needs no doubling without quotes.
    const std::vector<std::string> args = {
        "plain", "with blank", "", "quote\"inside", "trailing\\", "back\\\\\"slash", "C:\\dir with blank\\", "gr\xC3\xBC\xC3\x9F"};
    auto options = fixture({{"KORVEL_TEST_RECORD", utf8(record)}});
    options.args = args;
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    std::vector<std::string> expected{utf8(fs::absolute(korvel::testing::test_backend_program()))};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(korvel::testing::record_values(*text, "argv"), expected);
    child->kill_tree();
}

TEST(ChildProcessTest, an_extended_length_working_directory_is_handed_over_in_its_plain_form) {
    TempDir dir;
    auto record = dir.path() / "record.txt";
    auto options = fixture({{"KORVEL_TEST_RECORD", utf8(record)}});
    options.working_directory = fs::path(L"\\\\?\\" + fs::absolute(dir.path()).native());
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(korvel::testing::record_values(*text, "cwd"), std::vector<std::string>{utf8(fs::absolute(dir.path()))});
    child->kill_tree();
}

// As the backend is started from a bundle found under the resource root (a final path).
TEST(ChildProcessTest, a_program_named_by_an_extended_length_path_is_started_by_that_path) {
    TempDir dir;
    auto record = dir.path() / "record.txt";
    auto options = fixture({{"KORVEL_TEST_RECORD", utf8(record)}});
    const std::wstring program = L"\\\\?\\" + fs::absolute(korvel::testing::test_backend_program()).native();
    options.program = fs::path(program);
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(korvel::testing::record_values(*text, "argv"), std::vector<std::string>{utf8(fs::path(program))});
    child->kill_tree();
}

TEST(ChildProcessTest, closing_stdin_ends_a_child_that_reads_it_and_the_poll_reads_its_exit_code_once) {
    auto child = spawn_process(fixture({}));
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    EXPECT_TRUE(child->has_stdin());
    // No value means that the child is still running: its stdin is open and it waits for the end
    // of it.
    EXPECT_EQ(child->try_wait(), std::nullopt);

    child->close_stdin();
    EXPECT_FALSE(child->has_stdin());
    EXPECT_EQ(wait_for_exit(*child), 0);
    // The exit code has been taken by now, and a further poll gives no value, just as for a
    // running child. A caller that needs the code later has to keep it.
    EXPECT_EQ(child->try_wait(), std::nullopt);
}

TEST(ChildProcessTest, a_program_found_on_the_search_path_runs_and_its_exit_code_is_read) {
    SpawnOptions options;
    options.program = "cmd.exe";
    // An exit code other than 0 or 1 shows that the value really comes from the child and is not a
    // default.
    options.args = {"/c", "exit", "7"};
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_FALSE(child->has_stdin());
    EXPECT_EQ(wait_for_exit(*child), 7);
}

TEST(ChildProcessTest, kill_tree_runs_taskkill_on_the_tree_without_a_console_window_and_waits_for_it) {
    TempDir dir;
    auto grandchild_file = dir.path() / "grandchild.pid";
    auto taskkill_record = dir.path() / "taskkill.txt";
    // With stdin ignored the child does not end by itself, so only the kill can account for its
    // end.
    auto child = spawn_process(fixture({{"KORVEL_TEST_STDIN", "ignore"}, {"KORVEL_TEST_GRANDCHILD", utf8(grandchild_file)}}));
    ASSERT_TRUE(child);
    int pid = child->pid();
    KillAtExit guard(pid);
    auto text = korvel::testing::wait_for_file(grandchild_file);
    ASSERT_TRUE(text);
    int grandchild = std::stoi(*text);
    KillAtExit grandchild_guard(grandchild);
    ASSERT_TRUE(korvel::testing::process_alive(grandchild));

    // A process gets its environment when it is created, so the variable must be set before
    // kill_tree starts taskkill. It is removed again so that no later child inherits it.
    SetEnvironmentVariableW(L"KORVEL_TASKKILL_RECORD", taskkill_record.c_str());
    child->kill_tree();
    SetEnvironmentVariableW(L"KORVEL_TASKKILL_RECORD", nullptr);
    // taskkill has ended the tree before kill_tree returns: it was waited for.
    EXPECT_FALSE(korvel::testing::process_alive(pid));
    EXPECT_FALSE(korvel::testing::process_alive(grandchild));
    auto killed = korvel::testing::read_text(taskkill_record);
    ASSERT_TRUE(killed);
    // /T makes taskkill include the child's own children, and /F ends them by force.
    EXPECT_EQ(korvel::testing::record_values(*killed, "arg"),
              (std::vector<std::string>{"/PID", std::to_string(pid), "/T", "/F"}));
    // Started without a console window: a console of its own that has no window. Without the
    // flag a child of this test (which has no console) gets none under wine, and one with a
    // window on Windows, so one of the two lines fails either way.
    EXPECT_EQ(korvel::testing::record_values(*killed, "console"), std::vector<std::string>{"1"});
    EXPECT_EQ(korvel::testing::record_values(*killed, "console_window"), std::vector<std::string>{"0"});
    EXPECT_EQ(child->try_wait(), std::nullopt) << "an ended tree is not polled again";
}

TEST(ChildProcessTest, a_refused_taskkill_leaves_the_child_running_and_still_polled) {
    auto child = spawn_process(fixture({{"KORVEL_TEST_STDIN", "ignore"}}));
    ASSERT_TRUE(child) << child.error().message;
    int pid = child->pid();
    KillAtExit guard(pid);
    // Makes the taskkill that kill_tree starts refuse its work, so that the child survives the
    // call.
    SetEnvironmentVariableW(L"KORVEL_TASKKILL_REFUSE", L"1");
    child->kill_tree();
    SetEnvironmentVariableW(L"KORVEL_TASKKILL_REFUSE", nullptr);
    EXPECT_TRUE(korvel::testing::process_alive(pid));
    // Here no value means still running, as the check before shows. After a kill that worked it
    // means that there is nothing left to poll.
    EXPECT_EQ(child->try_wait(), std::nullopt);
    // Its job ends it (exit code 1); the end is still seen, since it was never taken as ended.
    child->end_remaining_tree();
    EXPECT_EQ(wait_for_exit(*child), 1);
}

TEST(ChildProcessTest, end_remaining_tree_ends_what_an_ended_child_left_and_nothing_else_of_ours) {
    TempDir dir;
    auto grandchild_file = dir.path() / "grandchild.pid";
    // KORVEL_TEST_STDIN is not set, so the child ends when its stdin closes, and its grandchild is
    // left behind as an orphan.
    auto child = spawn_process(fixture({{"KORVEL_TEST_GRANDCHILD", utf8(grandchild_file)}}));
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    auto text = korvel::testing::wait_for_file(grandchild_file);
    ASSERT_TRUE(text);
    int grandchild = std::stoi(*text);
    KillAtExit grandchild_guard(grandchild);
    // A second child with a tree of its own shows that ending one tree does not reach the others.
    auto other = spawn_process(fixture({{"KORVEL_TEST_STDIN", "ignore"}}));
    ASSERT_TRUE(other) << other.error().message;
    KillAtExit other_guard(other->pid());

    child->close_stdin();
    ASSERT_EQ(wait_for_exit(*child), 0);
    ASSERT_TRUE(korvel::testing::process_alive(grandchild)) << "the orphan outlives its parent";
    child->end_remaining_tree();
    EXPECT_FALSE(korvel::testing::process_alive(grandchild)) << "ended, and waited for";
    EXPECT_TRUE(korvel::testing::process_alive(other->pid())) << "another child's tree is not touched";
    other->kill_tree();
}

TEST(ChildProcessTest, a_missing_program_fails_with_the_system_message_and_code) {
    TempDir dir;
    SpawnOptions options;
    options.program = dir.path() / "korvel-server.exe";
    options.pipe_stdin = true;
    auto child = spawn_process(options);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, support::ErrorKind::NotFound);
    EXPECT_EQ(child.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(child.error().message, os_error_text(ERROR_FILE_NOT_FOUND));
    // ERROR_FILE_NOT_FOUND is 2, and the message carries the code in brackets at its end.
    EXPECT_TRUE(child.error().message.ends_with(" (2)")) << child.error().message;
}

}  // namespace
}  // namespace korvel::platform
