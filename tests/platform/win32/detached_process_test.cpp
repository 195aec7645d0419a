/*
 * Starts real programs through start_detached and judges them from outside. What ran is read from
 * a file the program writes, so each successful start is followed by a wait for that file before
 * anything is compared. The cases cover a program given by its path, a bare name left to the
 * search, and programs that do not exist, where the returned error is checked instead.
 */
#include "platform/detached_process.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/os_error.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;
using korvel::testing::utf8;

TEST(DetachedProcessTest, the_program_runs_with_its_arguments_and_the_name_it_is_told) {
    TempDir dir;
    struct Case {
        std::string argv0;
        std::string expected_first;
    };
    // expected_first is what the probe must report as its own name: its path in the first case,
    // "started as" in the second.
    const Case cases[] = {{"", utf8(fs::u8path(KORVEL_PLATFORM_PROBE))}, {"started as", "started as"}};
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives record0.txt and record1.txt, so the second case cannot pass on the
        // file of the first.
        auto record = dir.path() / ("record" + std::to_string(n++) + ".txt");
        auto started = start_detached({fs::u8path(KORVEL_PLATFORM_PROBE), {utf8(record), "with blank"}, c.argv0});
        ASSERT_TRUE(started) << started.error().message;
        auto text = korvel::testing::wait_for_file(record);
        ASSERT_TRUE(text) << c.argv0;
        // "with blank" must arrive as one value: three in all, not four.
        EXPECT_EQ(korvel::testing::record_values(*text, "arg"),
                  (std::vector<std::string>{c.expected_first, utf8(record), "with blank"}));
    }
}

TEST(DetachedProcessTest, a_bare_name_is_found_by_the_program_search_even_when_told_another_name) {
    // cmd.exe lives in the system directory, which the search covers. It writes into the
    // working directory it inherits, under a name without blanks, which cmd could not quote.
    std::string marker = "korvel-detached-" + std::to_string(GetCurrentProcessId()) + ".txt";
    auto started = start_detached({"cmd.exe", {"/c", "echo x>" + marker}, "shell"});
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(korvel::testing::wait_for_file(fs::current_path() / marker));
    // The error_code form does not throw, so a marker that cannot be removed does not fail the
    // test.
    std::error_code ignored;
    fs::remove(fs::current_path() / marker, ignored);
}

TEST(DetachedProcessTest, a_missing_program_fails_with_the_system_text) {
    TempDir dir;
    auto started = start_detached({dir.path() / "missing.exe", {}, ""});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(started.error().message.ends_with(os_error_text(ERROR_FILE_NOT_FOUND))) << started.error().message;
    auto bare = start_detached({"korvel-no-such-program", {}, "x"});
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().kind, support::ErrorKind::NotFound);
}

}  // namespace
}  // namespace korvel::platform
