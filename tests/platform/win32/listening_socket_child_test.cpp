/*
 * Starts the test backend as a child listening on a free loopback port, then checks that
 * listening_socket_owner names that child as the sole holder, running as the same user.
 */
#include "platform/listening_socket.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "backend_fixture.hpp"
#include "platform/process.hpp"
#include "platform/tcp.hpp"
#include "test_socket.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using korvel::testing::KillAtExit;

TEST(ListeningSocketOwnerTest, a_childs_listener_is_held_by_the_child) {
    auto port = korvel::testing::free_port();
    SpawnOptions options;
    options.program = korvel::testing::test_backend_program();
    options.env = {{"KORVEL_TEST_PORT", std::to_string(port)}, {"KORVEL_TEST_STDIN", "ignore"}};
    options.pipe_stdin = true;
    auto child = spawn_process(options);
    ASSERT_TRUE(child) << child.error().message;
    KillAtExit guard(child->pid());
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // The child needs time to bind and listen, so the connection is tried again every 10 ms for up
    // to 10 s. Running out of time is not reported here: the loop just ends and the lookup that
    // follows decides the test.
    while (!TcpStream::connect("127.0.0.1", port, 250ms) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    auto owner = listening_socket_owner("127.0.0.1", port);
    ASSERT_TRUE(owner) << owner.error().message;
    if (korvel::testing::table_names_no_owner(*owner)) {
        child->kill_tree();
        GTEST_SKIP() << "wine's TCP table names no owning process";
    }
    EXPECT_TRUE(owner->same_user);
    EXPECT_EQ(owner->process_ids, std::vector<int>{child->pid()});
    child->kill_tree();
}

}  // namespace
}  // namespace korvel::platform
