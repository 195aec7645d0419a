#include "platform/tcp.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>

#include "platform/os_error.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;

// A plain listener on 127.0.0.1:port, as another program would hold it.
using korvel::testing::Listener;

TEST(ProbeListenTest, a_port_another_program_listens_on_fails_with_the_winsock_text_and_code) {
    auto port = korvel::testing::free_port();
    Listener other(port);
    ASSERT_TRUE(other.ok());
    auto result = probe_listen("127.0.0.1", port, 128);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, support::ErrorKind::AddrInUse);
    EXPECT_EQ(result.error().code, WSAEADDRINUSE);
    EXPECT_EQ(result.error().message, os_error_text(WSAEADDRINUSE));
    EXPECT_TRUE(result.error().message.ends_with(" (10048)")) << result.error().message;
}

TEST(ProbeListenTest, connections_lingering_after_an_earlier_server_do_not_hold_the_port) {
    auto port = korvel::testing::free_port();
    {
        Listener server(port);
        ASSERT_TRUE(server.ok());
        auto client = TcpStream::connect("127.0.0.1", port, 1000ms);
        ASSERT_TRUE(client);
        SOCKET accepted = accept(server.socket(), nullptr, nullptr);
        closesocket(accepted);
        char byte;
        (void)client->receive({&byte, 1});
    }
    EXPECT_TRUE(probe_listen("127.0.0.1", port, 128));
}

TEST(ProbeListenTest, a_malformed_address_is_invalid_input) {
    auto result = probe_listen("127.0.0.256", 18181, 128);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, support::ErrorKind::InvalidInput);
}

TEST(TcpStreamTest, connect_to_a_closed_port_is_refused_with_the_winsock_code) {
    auto stream = TcpStream::connect("127.0.0.1", korvel::testing::free_port(), 2000ms);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().code, WSAECONNREFUSED);
    EXPECT_EQ(stream.error().message, os_error_text(WSAECONNREFUSED));
}

TEST(TcpStreamTest, bytes_go_both_ways_and_the_peer_closing_reads_as_zero) {
    auto port = korvel::testing::free_port();
    Listener server(port);
    ASSERT_TRUE(server.ok());
    auto stream = TcpStream::connect("127.0.0.1", port, 1000ms);
    ASSERT_TRUE(stream) << stream.error().message;
    ASSERT_TRUE(stream->send_all("ping"));
    SOCKET accepted = accept(server.socket(), nullptr, nullptr);
    char got[4];
    ASSERT_EQ(recv(accepted, got, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string_view(got, 4), "ping");
    send(accepted, "pong", 4, 0);
    closesocket(accepted);
    ASSERT_TRUE(stream->set_receive_timeout(5000ms));
    std::string answer;
    char buffer[16];
    for (;;) {
        auto received = stream->receive(buffer);
        ASSERT_TRUE(received) << received.error().message;
        if (*received == 0) break;
        answer.append(buffer, *received);
    }
    EXPECT_EQ(answer, "pong");
}

}  // namespace
}  // namespace korvel::platform
