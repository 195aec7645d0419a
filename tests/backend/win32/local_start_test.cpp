// The local mode under wine from start-up to exit: the port probe on 127.0.0.1:18181, the
// bundle found beside the program through its resource root, the backend started from it,
// and stopped at the exit. It takes the backend's own port: run in a network namespace of
// the test's own.

#include <gtest/gtest.h>

#include "backend/backend_address.hpp"
#include "platform/os_error.hpp"
#include "platform/process.hpp"
#include "platform/tcp.hpp"
#include "tests/backend/win32/backend_test_support.hpp"

namespace korvel_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel::testing::record_values;
using korvel::testing::TempDir;
using korvel::testing::utf8;

struct Outcome {
    std::optional<int> exit_code;
    std::string record;
    std::string backend_record;
};

Outcome run_local_start() {
    TempDir dir;
    korvel::platform::SpawnOptions options;
    options.program = fs::u8path(KORVEL_LOCAL_START_PROBE);
    options.args = {utf8(dir.path() / "record.txt")};
    options.env = {{"KORVEL_TEST_RECORD", utf8(dir.path() / "backend.txt")}, {"KORVEL_TEST_STDIN", "exit"}};
    auto child = korvel::platform::spawn_process(options);
    EXPECT_TRUE(child) << child.error().message;
    Outcome outcome;
    if (!child) return outcome;
    korvel::testing::KillAtExit guard(child->pid());
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(outcome.exit_code = child->try_wait()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (!outcome.exit_code) child->kill_tree();
    outcome.record = korvel::testing::read_text(dir.path() / "record.txt").value_or("");
    outcome.backend_record = korvel::testing::read_text(dir.path() / "backend.txt").value_or("");
    return outcome;
}

TEST(LocalStartTest, the_bundle_beside_the_program_is_started_on_the_backend_port_and_stopped_at_the_exit) {
    auto outcome = run_local_start();
    EXPECT_EQ(outcome.exit_code, 0) << outcome.record;
    EXPECT_EQ(record_values(outcome.record, "dialog_title"), std::vector<std::string>{});
    auto pid = record_values(outcome.record, "pid");
    ASSERT_EQ(pid.size(), 1u) << outcome.record;
    EXPECT_EQ(record_values(outcome.record, "healthy"), std::vector<std::string>{"1"});
    EXPECT_EQ(record_values(outcome.record, "stopped"), std::vector<std::string>{"1"});
    EXPECT_FALSE(korvel::testing::process_alive(std::stoi(pid[0])));
    EXPECT_TRUE(korvel::platform::probe_listen("127.0.0.1", kBackendPort, 128)) << "the port is free again";

    // The backend of the bundle that the build laid out beside the program, in its bundle.
    // The working directory in its plain form, the program as the resource root names it.
    auto cwd = record_values(outcome.backend_record, "cwd");
    ASSERT_EQ(cwd.size(), 1u) << outcome.backend_record;
    EXPECT_TRUE(cwd[0].ends_with("\\local-start\\server")) << cwd[0];
    EXPECT_FALSE(cwd[0].starts_with("\\\\?\\")) << cwd[0];
    auto argv = record_values(outcome.backend_record, "argv");
    ASSERT_EQ(argv.size(), 1u);
    EXPECT_TRUE(argv[0].starts_with("\\\\?\\")) << argv[0];
    EXPECT_TRUE(argv[0].ends_with("\\local-start\\server\\korvel-server.exe")) << argv[0];
}

TEST(LocalStartTest, a_taken_backend_port_shows_the_notice_and_ends_the_start_up_with_101) {
    korvel::testing::Listener other(kBackendPort);
    ASSERT_TRUE(other.ok()) << "127.0.0.1:18181 is taken outside this test";
    auto outcome = run_local_start();
    EXPECT_EQ(outcome.exit_code, 101);
    EXPECT_EQ(record_values(outcome.record, "dialog_title"),
              std::vector<std::string>{"KORVEL \xE2\x80\x94 local service unavailable"});
    auto message = record_values(outcome.record, "dialog_message");
    ASSERT_EQ(message.size(), 1u) << outcome.record;
    EXPECT_TRUE(message[0].ends_with("\\n\\nKORVEL local address 127.0.0.1:18181 is unavailable: " +
                                     korvel::platform::os_error_text(WSAEADDRINUSE)))
        << message[0];
    EXPECT_EQ(record_values(outcome.record, "pid"), std::vector<std::string>{}) << "no backend is started";
    EXPECT_EQ(outcome.backend_record, "");
}

}  // namespace
}  // namespace korvel_desktop
