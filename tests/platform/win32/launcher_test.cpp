#include <gtest/gtest.h>
#include <windows.h>

#include "platform/installer_start.hpp"
#include "platform/link_launcher.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;

// Sets KORVEL_LAUNCH_RECORD for the programs started in its scope.
class LaunchRecord {
public:
    explicit LaunchRecord(fs::path path) : path_(std::move(path)) {
        SetEnvironmentVariableW(L"KORVEL_LAUNCH_RECORD", path_.c_str());
    }
    ~LaunchRecord() { SetEnvironmentVariableW(L"KORVEL_LAUNCH_RECORD", nullptr); }
    std::optional<std::string> wait() const { return korvel::testing::wait_for_file(path_); }

private:
    fs::path path_;
};

// The command line's first item, the program, without its quotes.
std::string program_of(const std::string& line) {
    if (line.starts_with('"')) return line.substr(1, line.find('"', 1) - 1);
    return line.substr(0, line.find(' '));
}

// The command line after its first item, the program (quoted or not).
std::string after_program(const std::string& line) {
    std::size_t end = line.starts_with('"') ? line.find('"', 1) + 1 : line.find(' ');
    if (end == std::string::npos || end >= line.size()) return {};
    return line.substr(end + 1);
}

TEST(LinkLauncherTest, the_link_goes_unchanged_to_rundll32s_protocol_handler_without_a_console_window) {
    TempDir dir;
    LaunchRecord record(dir.path() / "launch.txt");
    // The tests take the system's programs from their own folder where a stand-in lies there:
    // the rundll32.exe beside this test.
    const std::string link = "https://portal.korvel.example/a/b?c=d&e=%20f#g";
    ASSERT_TRUE(start_link_launcher(link));
    auto text = record.wait();
    ASSERT_TRUE(text) << "the launcher ran";
    auto line = korvel::testing::record_values(*text, "cmdline");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(after_program(line[0]), "url.dll,FileProtocolHandler " + link);
    // Started by its full path in the system folder, never found by name.
    fs::path program = fs::u8path(program_of(line[0]));
    EXPECT_TRUE(program.is_absolute()) << line[0];
    EXPECT_EQ(program.filename(), fs::path(L"rundll32.exe")) << line[0];
    // Started without a console window: a console of its own that has no window. Without the
    // flag a child of this test (which has no console) gets none under wine, and one with a
    // window on Windows, so one of the two lines fails either way.
    EXPECT_EQ(korvel::testing::record_values(*text, "console"), std::vector<std::string>{"1"});
    EXPECT_EQ(korvel::testing::record_values(*text, "console_window"), std::vector<std::string>{"0"});
}

TEST(InstallerStartTest, the_installer_gets_its_prepared_arguments_joined_with_single_spaces) {
    TempDir dir("korvel installer dir");
    LaunchRecord record(dir.path() / "launch.txt");
    auto installer = dir.path() / "KORVEL-1.0.12-installer.exe";
    fs::copy_file(KORVEL_LAUNCH_RECORD_STUB, installer);
    const std::vector<std::string> arguments = {"/P", "/R", "/UPDATE", "/ARGS", "\"--x=a b\"", "", "LAUNCHAPPARGS=\"\"\"\""};
    start_installer(installer, arguments);
    auto text = record.wait();
    ASSERT_TRUE(text) << "the installer ran";
    auto line = korvel::testing::record_values(*text, "cmdline");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(after_program(line[0]), "/P /R /UPDATE /ARGS \"--x=a b\"  LAUNCHAPPARGS=\"\"\"\"")
        << "passed as they are, not quoted again";
}

}  // namespace
}  // namespace korvel::platform
