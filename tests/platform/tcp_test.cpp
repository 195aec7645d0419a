#include "platform/tcp.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/fixtures/backend_fixture.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;

// A plain listener on 127.0.0.1:port, as another program would hold it.
class Listener {
public:
    enum class Reuse { No, Yes };
    explicit Listener(std::uint16_t port, Reuse reuse = Reuse::No) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = reuse == Reuse::Yes ? 1 : 0;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
    }
    ~Listener() { close(fd_); }
    bool ok() const { return ok_; }
    int fd() const { return fd_; }

private:
    int fd_;
    bool ok_ = false;
};

TEST(ProbeListenTest, a_port_another_program_listens_on_fails_with_address_in_use) {
    auto port = korvel::testing::free_port();
    Listener other(port, Listener::Reuse::Yes);
    ASSERT_TRUE(other.ok());
    auto result = probe_listen("127.0.0.1", port, 128);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, support::ErrorKind::AddrInUse);
    EXPECT_EQ(result.error().message, "Address already in use (98)");
}

TEST(ProbeListenTest, connections_lingering_after_an_earlier_server_do_not_hold_the_port) {
    // The server closes first, as a backend does after every answer, and leaves TIME_WAIT.
    // Linux lets a new listener past TIME_WAIT only when the old one had SO_REUSEADDR too,
    // as server frameworks (Python's among them) set it.
    auto port = korvel::testing::free_port();
    {
        Listener server(port, Listener::Reuse::Yes);
        ASSERT_TRUE(server.ok());
        auto client = TcpStream::connect("127.0.0.1", port, 250ms);
        ASSERT_TRUE(client);
        int accepted = accept(server.fd(), nullptr, nullptr);
        close(accepted);
        char byte;
        (void)client->receive({&byte, 1});
    }
    EXPECT_TRUE(probe_listen("127.0.0.1", port, 128));
}

TEST(TcpStreamTest, connect_to_a_closed_port_is_refused) {
    auto stream = TcpStream::connect("127.0.0.1", korvel::testing::free_port(), 250ms);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message, "Connection refused (111)");
}

}  // namespace
}  // namespace korvel::platform
