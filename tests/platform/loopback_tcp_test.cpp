/*
 * Checks two promises of the TCP layer on loopback: a probe of a port leaves it free to bind, and
 * a receive with nothing to read ends in a Timeout error.
 */
#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "platform/tcp.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using korvel::testing::Listener;
using korvel::testing::loopback_connect_limit;

TEST(ProbeListenTest, a_free_port_is_bound_and_let_go_at_once) {
    auto port = korvel::testing::free_port();
    EXPECT_TRUE(probe_listen("127.0.0.1", port, 128));
    Listener after(port);
    EXPECT_TRUE(after.ok()) << "the probe must not keep the port";
}

TEST(TcpStreamTest, a_receive_that_gets_nothing_times_out) {
    auto port = korvel::testing::free_port();
    Listener server(port);
    ASSERT_TRUE(server.ok());
    auto stream = TcpStream::connect("127.0.0.1", port, loopback_connect_limit);
    ASSERT_TRUE(stream);
    // No line of the test sends from the server's side, so the receive can end only by this limit,
    // which has to be set before it.
    ASSERT_TRUE(stream->set_receive_timeout(50ms));
    ASSERT_TRUE(stream->send_all("hello"));
    char buffer[16];
    auto received = stream->receive(buffer);
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error().kind, support::ErrorKind::Timeout);
}

}  // namespace
}  // namespace korvel::platform
