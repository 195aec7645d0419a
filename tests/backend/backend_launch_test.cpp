/*
 * Checks a backend start as the child itself sees it: the test backend writes its working
 * directory, arguments and environment to a record file, and the first test compares that record
 * with what spawn_backend was asked for. The second test takes the program away beforehand and
 * checks the error instead. Bundle and inherited settings come from the shared fixture.
 */
#include "backend/backend_launch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/backend/backend_launch_fixture.hpp"

namespace korvel_desktop {
namespace {

using korvel::testing::BackendLaunchTest;
using korvel::testing::KillAtExit;

TEST_F(BackendLaunchTest, the_backend_gets_no_argument_the_bundle_as_cwd_and_its_two_variables_once) {
    auto record = dir_.path() / "record.txt";
    setenv("KORVEL_TEST_RECORD", record.c_str(), 1);
    // Spawned backends inherit this environment, so the wrong values 9999 and 0.0.1 must be
    // replaced, not joined by a second entry.
    setenv("KORVEL_HTTP_PORT", "9999", 1);
    setenv("APP_VERSION", "0.0.1", 1);
    auto child = spawn_backend(bundle(), "1.0.11");
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    EXPECT_TRUE(child->has_stdin());

    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(korvel::testing::record_values(*text, "cwd"), std::vector<std::string>{bundle().string()});
    EXPECT_EQ(korvel::testing::record_values(*text, "argv"),
              std::vector<std::string>{(bundle() / "korvel-server.exe").string()});
    // Lists rather than single values, so that a duplicate shows: 9999 beside 18181 would give two
    // entries and fail the comparison.
    std::vector<std::string> port, version;
    for (const auto& entry : korvel::testing::record_values(*text, "env")) {
        if (entry.starts_with("KORVEL_HTTP_PORT=")) port.push_back(entry);
        if (entry.starts_with("APP_VERSION=")) version.push_back(entry);
    }
    EXPECT_EQ(port, std::vector<std::string>{"KORVEL_HTTP_PORT=18181"});
    EXPECT_EQ(version, std::vector<std::string>{"APP_VERSION=1.0.11"});
    child->kill_tree();
}

TEST_F(BackendLaunchTest, a_server_removed_after_the_search_fails_with_the_system_error) {
    std::filesystem::remove(bundle() / "korvel-server.exe");
    auto child = spawn_backend(bundle(), "1.0.11");
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, korvel::support::ErrorKind::NotFound);
    EXPECT_EQ(child.error().message, "No such file or directory (2)");
}

}  // namespace
}  // namespace korvel_desktop
