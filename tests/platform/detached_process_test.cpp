// Detached starts with real programs: the arguments arrive as given, a bare name is found on
// PATH, a failed start is an error, and an ended child does not linger as a zombie.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/detached_process.hpp"
#include "platform/posix/detached_reaper.hpp"
#include "tests/fixtures/backend_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Waits until the file holds a line ending in "end\n" (the script's last write).
std::optional<std::string> wait_for_output(const fs::path& path) {
    for (int i = 0; i < 1000; ++i) {
        auto text = read_file(path);
        if (text.ends_with("end\n")) return text;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

class DetachedProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        script_ = dir_.path() / "record-args";
        std::ofstream(script_) << "#!/bin/sh\n"
                                  "out=\"$(dirname \"$0\")/out\"\n"
                                  "for a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out.tmp\"; done\n"
                                  "echo $$ >> \"$out.tmp\"\n"
                                  "echo end >> \"$out.tmp\"\n"
                                  "mv \"$out.tmp\" \"$out\"\n";
        fs::permissions(script_, fs::perms::owner_all);
    }

    korvel::testing::TempDir dir_{"korvel detached"};
    fs::path script_;
};

TEST_F(DetachedProcessTest, ArgumentsArriveUnchangedAndTheEndedChildIsReaped) {
    ASSERT_TRUE(start_detached({script_, {"https://example.com/a b", "", "--x=\"y\""}, {}}).has_value());
    auto out = wait_for_output(dir_.path() / "out");
    ASSERT_TRUE(out.has_value());
    std::istringstream lines(*out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0], "[" + script_.native() + "]");
    EXPECT_EQ(got[1], "[https://example.com/a b]");
    EXPECT_EQ(got[2], "[]");
    EXPECT_EQ(got[3], "[--x=\"y\"]");
    // Once it has ended, nothing of it stays in the process table.
    fs::path proc = "/proc/" + got[4];
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !fs::exists(proc);
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "the ended child lingers as a zombie";
}

TEST_F(DetachedProcessTest, BareNameIsFoundOnPathAndArgv0CanBeGiven) {
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.path().native() + ":" + old_path).c_str(), 1);
    auto started = start_detached({"record-args", {"one"}, "/some/other/name"});
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    auto out = wait_for_output(dir_.path() / "out");
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->find("[one]\n") != std::string::npos) << *out;
}

TEST_F(DetachedProcessTest, ProgramThatCannotStartIsAnError) {
    const char* cases[] = {"/nonexistent/korvel-program", "korvel-no-such-program-on-path"};
    for (const char* program : cases) {
        SCOPED_TRACE(program);
        auto started = start_detached({program, {}, {}});
        ASSERT_FALSE(started.has_value());
        EXPECT_NE(started.error().message.find(program), std::string::npos) << started.error().message;
    }
}

// Children of this process in the process table, ended ones included.
int count_own_children() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == getpid()) ++count;
    }
    return count;
}

int count_threads() {
    int count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// A flood of starts whose programs stay running (a link opener that waits for the browser):
// only the bound runs at once, every start beyond it fails as a program that cannot start
// does, one thread watches them all, and all are collected once they end.
TEST_F(DetachedProcessTest, AFloodOfStartsIsBoundedAndAllAreCollected) {
    // Each stand-in runs until its standard input, which it inherits, ends.
    int gate[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    int saved_stdin = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    ASSERT_EQ(dup2(gate[0], STDIN_FILENO), STDIN_FILENO);
    close(gate[0]);
    const int threads_before = count_threads();
    const int children_before = count_own_children();

    constexpr int kStarts = 500;
    int started = 0;
    int refused = 0;
    for (int i = 0; i < kStarts; ++i) {
        auto result = start_detached({"/bin/cat", {}, {}});
        if (result) {
            ++started;
        } else {
            ++refused;
            EXPECT_NE(result.error().message.find("/bin/cat"), std::string::npos) << result.error().message;
        }
    }
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    EXPECT_EQ(started, static_cast<int>(posix::kMaxDetachedStarts));
    EXPECT_EQ(refused, kStarts - started);
    EXPECT_LE(count_own_children() - children_before, static_cast<int>(posix::kMaxDetachedStarts));
    EXPECT_LE(count_threads() - threads_before, 1) << "one thread collects every start";

    close(gate[1]);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (count_own_children() > children_before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(count_own_children(), children_before) << "every ended start is collected";
    EXPECT_TRUE(start_detached({"/bin/true", {}, {}})) << "an ended start frees its place";
}

}  // namespace
}  // namespace korvel::platform
