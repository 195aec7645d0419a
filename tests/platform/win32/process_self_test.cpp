// The platform layer's view of its own process, read back through a probe program.

#include <gtest/gtest.h>
#include <windows.h>

#include <expected>

#include "platform/process.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel::testing::TempDir;
using korvel::testing::utf8;

// The probe's record, or why there is none.
std::expected<std::string, std::string> run_probe(const fs::path& program, const fs::path& record,
                                                  std::vector<std::string> extra) {
    SpawnOptions options;
    options.program = program;
    options.args = {utf8(record)};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    auto child = spawn_process(options);
    if (!child) return std::unexpected("cannot start the probe: " + child.error().message);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto status = child->try_wait()) {
            if (*status != 0) return std::unexpected("the probe ended with " + std::to_string(*status));
            auto text = korvel::testing::read_text(record);
            if (!text) return std::unexpected("the probe left no record");
            return *text;
        }
        std::this_thread::sleep_for(5ms);
    }
    child->kill_tree();
    return std::unexpected("the probe did not end");
}

TEST(ProcessSelfTest, arguments_come_back_in_utf8_with_the_program_first) {
    TempDir dir;
    auto record = dir.path() / "record \xC3\xBC.txt";
    const std::vector<std::string> extra = {"--cloud", "with blank", "", "\xE2\x82\xAC\xF0\x9F\x93\xA6", "quote\"d"};
    auto text = run_probe(std::filesystem::u8path(KORVEL_PLATFORM_PROBE), record, extra);
    ASSERT_TRUE(text) << text.error();
    auto args = korvel::testing::record_values(*text, "arg");
    std::vector<std::string> expected{utf8(fs::absolute(std::filesystem::u8path(KORVEL_PLATFORM_PROBE))), utf8(record)};
    expected.insert(expected.end(), extra.begin(), extra.end());
    EXPECT_EQ(args, expected);
}

TEST(ProcessSelfTest, the_launch_path_is_the_path_started_and_the_current_executable_its_final_extended_form) {
    // Started through a directory link (laid out by the build, a link as wine's file system
    // shows one): the launch path keeps the link, the final path resolves it.
    TempDir dir;
    auto linked = std::filesystem::u8path(KORVEL_PROBE_LINKED_DIR);
    auto real = std::filesystem::u8path(KORVEL_PROBE_REAL_DIR);
    auto record = dir.path() / "record.txt";
    auto text = run_probe(linked / "probe.exe", record, {});
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(korvel::testing::record_values(*text, "launch"),
              std::vector<std::string>{utf8(fs::absolute(linked / "probe.exe"))});
    auto current = korvel::testing::record_values(*text, "current");
    ASSERT_EQ(current.size(), 1u) << *text;
    EXPECT_TRUE(current[0].starts_with("\\\\?\\")) << current[0];
    std::string plain = utf8(fs::absolute(real / "probe.exe"));
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    EXPECT_EQ(lower(current[0].substr(4)), lower(plain));
}

}  // namespace
}  // namespace korvel::platform
