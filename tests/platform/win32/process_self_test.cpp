// The platform layer's view of its own process, read back through a probe program.

#include <gtest/gtest.h>
#include <windows.h>

#include <expected>

#include "platform/process.hpp"
#include "platform/win32/unique_handle.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel::testing::TempDir;
using korvel::testing::utf8;

// The probe's record, or why there is none.
std::expected<std::string, std::string> run_probe(const fs::path& program, const fs::path& record,
                                                  std::vector<std::string> extra, SpawnOptions options = {}) {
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

// The value of a handle as a child that inherits it sees it.
std::string handle_value(HANDLE handle) { return std::to_string(reinterpret_cast<ULONG_PTR>(handle)); }

TEST(ProcessSelfTest, a_child_inherits_its_own_stdin_pipe_and_no_other_inheritable_handle_of_ours) {
    // An inheritable pipe of this process, as the pipe of a start on another thread is for a
    // moment; a byte in it tells it from any other handle of the same value in the child.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 0));
    win32::UniqueHandle other_read(read_end);
    win32::UniqueHandle other_write(write_end);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(other_write.get(), "x", 1, &written, nullptr));

    TempDir dir;
    SpawnOptions options;
    options.pipe_stdin = true;
    auto text = run_probe(std::filesystem::u8path(KORVEL_PLATFORM_PROBE), dir.path() / "record.txt",
                          {"handle=" + handle_value(other_read.get()), "handle=stdin"}, options);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(korvel::testing::record_values(*text, "inherited_pipe"), (std::vector<std::string>{"none", "0"}))
        << "another pipe of ours reached the child, or its own stdin did not";
}

// A program in the working folder named as a system program is never what is run: the probe,
// in a folder with nothing else, is started in a folder that holds a taskkill.exe.
TEST(ProcessSelfTest, kill_tree_runs_the_system_folders_taskkill_and_not_one_in_the_working_folder) {
    TempDir dir;
    auto planted = dir.path() / "taskkill.exe";
    fs::copy_file(fs::u8path(KORVEL_TASKKILL_STUB), planted);
    auto planted_record = dir.path() / "planted.txt";
    SpawnOptions options;
    options.working_directory = dir.path();
    options.env = {{"KORVEL_TASKKILL_RECORD", utf8(planted_record)}};
    auto text = run_probe(fs::u8path(KORVEL_PROBE_REAL_DIR) / "probe.exe", dir.path() / "record.txt", {"kill_tree"},
                          options);
    ASSERT_TRUE(text) << text.error();
    // Whether the system's taskkill ended the child depends on the system (wine's refuses /T).
    EXPECT_EQ(korvel::testing::record_values(*text, "kill_tree_ended").size(), 1u) << *text;
    EXPECT_FALSE(fs::exists(planted_record)) << "the taskkill.exe of the working folder ran";
}

}  // namespace
}  // namespace korvel::platform
