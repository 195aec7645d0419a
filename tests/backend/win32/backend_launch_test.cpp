// The backend's start on Windows: CreateProcessW with its command line, working directory
// and UTF-16 environment block, whose names compare without regard to case.

#include "backend/backend_launch.hpp"

#include <gtest/gtest.h>

#include "platform/os_error.hpp"
#include "support/ascii.hpp"
#include "tests/backend/backend_launch_fixture.hpp"

namespace korvel_desktop {
namespace {

using korvel::testing::BackendLaunchTest;
using korvel::testing::KillAtExit;
using korvel::testing::set_env;
using korvel::testing::utf8;

// The started backend writes its working directory, arguments and environment to the record file,
// and the test compares those lines with what the start should have handed over.
TEST_F(BackendLaunchTest, the_backend_gets_no_argument_the_bundle_as_cwd_and_its_two_variables_once) {
    auto record = dir_.path() / "record.txt";
    set_env("KORVEL_TEST_RECORD", utf8(record));
    // Spelled otherwise than the backend's names: Windows takes them for the same variables.
    set_env("korvel_http_port", "9999");
    // Both planted values differ from the expected ones (9999 against 18181, 0.0.1 against
    // 1.0.11), so an inherited value that survives the start shows up below.
    set_env("App_Version", "0.0.1");
    auto child = spawn_backend(bundle(), "1.0.11");
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    EXPECT_TRUE(child->has_stdin());

    auto text = korvel::testing::wait_for_file(record);
    ASSERT_TRUE(text);
    EXPECT_EQ(korvel::testing::record_values(*text, "cwd"), std::vector<std::string>{utf8(bundle())});
    // The single entry is the program's own path; an argument passed by mistake would add a second
    // one.
    EXPECT_EQ(korvel::testing::record_values(*text, "argv"),
              std::vector<std::string>{utf8(bundle() / "korvel-server.exe")});
    std::vector<std::string> port, version;
    for (const auto& entry : korvel::testing::record_values(*text, "env")) {
        // Only the part before '=' is lowercased, and the whole entry is kept. If
        // korvel_http_port=9999 stayed beside KORVEL_HTTP_PORT=18181, port would hold two entries
        // and the comparison would fail.
        auto name = korvel::support::ascii_lowercase(entry.substr(0, entry.find('=')));
        if (name == "korvel_http_port") port.push_back(entry);
        if (name == "app_version") version.push_back(entry);
    }
    EXPECT_EQ(port, std::vector<std::string>{"KORVEL_HTTP_PORT=18181"});
    EXPECT_EQ(version, std::vector<std::string>{"APP_VERSION=1.0.11"});
    child->kill_tree();
}

TEST_F(BackendLaunchTest, a_server_removed_after_the_search_fails_with_the_system_error) {
    // Only the server file goes; the bundle directory stays, so it is the missing program that
    // makes the start fail.
    std::filesystem::remove(bundle() / "korvel-server.exe");
    auto child = spawn_backend(bundle(), "1.0.11");
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, korvel::support::ErrorKind::NotFound);
    EXPECT_EQ(child.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(child.error().message, korvel::platform::os_error_text(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace korvel_desktop
