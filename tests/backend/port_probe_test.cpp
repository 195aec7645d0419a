/*
 * Holds a loopback port with a listening socket of its own and checks that check_backend_port
 * reports it as taken, with the address and the system's text in the message.
 */
#include "backend/port_probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fixtures/backend_fixture.hpp"

namespace korvel_desktop {
namespace {

TEST(PortProbeTest, a_taken_port_gives_the_port_error_with_the_system_text) {
    auto port = korvel::testing::free_port();
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    auto result = check_backend_port(port);
    // Closed before the checks, because a failed ASSERT leaves the test at once.
    close(listener);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, korvel::support::ErrorKind::AddrInUse);
    // 98 is EADDRINUSE on Linux; other systems number it differently.
    EXPECT_EQ(result.error().message,
              "KORVEL local address 127.0.0.1:" + std::to_string(port) + " is unavailable: Address already in use (98)");
}

}  // namespace
}  // namespace korvel_desktop
