#include "platform/listening_socket.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/tcp.hpp"
#include "tests/fixtures/backend_fixture.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;

// A socket of this process bound to address:port, listening or not.
class Socket {
public:
    Socket(int family, const char* address, std::uint16_t port, bool listening) {
        fd_ = socket(family, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (family == AF_INET) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, address, &a.sin_addr);
            ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            int off = 0;
            setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            inet_pton(AF_INET6, address, &a.sin6_addr);
            ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (ok_ && listening) ok_ = listen(fd_, 8) == 0;
    }
    ~Socket() { close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

bool holds(const ListeningSocketOwner& owner, int pid) {
    return std::find(owner.process_ids.begin(), owner.process_ids.end(), pid) != owner.process_ids.end();
}

TEST(ListeningSocketOwnerTest, the_listener_that_takes_loopback_connections_is_found_with_its_holder) {
    struct Case {
        const char* what;
        int family;
        const char* address;
    } cases[] = {
        {"on the address itself", AF_INET, "127.0.0.1"},
        {"on the IPv4 wildcard", AF_INET, "0.0.0.0"},
        {"on the IPv6 wildcard, taking IPv4 too", AF_INET6, "::"},
        {"on the IPv4-mapped address", AF_INET6, "::ffff:127.0.0.1"},
    };
    for (const auto& c : cases) {
        auto port = korvel::testing::free_port();
        Socket listener(c.family, c.address, port, true);
        ASSERT_TRUE(listener.ok()) << c.what;
        // The table is right about who answers only if a connection really arrives there.
        ASSERT_TRUE(TcpStream::connect("127.0.0.1", port, 250ms)) << c.what;
        auto owner = listening_socket_owner("127.0.0.1", port);
        ASSERT_TRUE(owner) << c.what << ": " << owner.error().message;
        EXPECT_TRUE(owner->same_user) << c.what;
        EXPECT_TRUE(holds(*owner, getpid())) << c.what;
    }
}

TEST(ListeningSocketOwnerTest, sockets_that_take_no_connections_there_are_not_the_listener) {
    struct Case {
        const char* what;
        const char* address;
        bool listening;
    } cases[] = {
        {"nothing bound", nullptr, false},
        {"bound, not listening", "127.0.0.1", false},
        {"listening on another loopback address", "127.0.0.2", true},
    };
    for (const auto& c : cases) {
        auto port = korvel::testing::free_port();
        std::optional<Socket> other;
        if (c.address) {
            other.emplace(AF_INET, c.address, port, c.listening);
            ASSERT_TRUE(other->ok()) << c.what;
        }
        auto owner = listening_socket_owner("127.0.0.1", port);
        ASSERT_FALSE(owner) << c.what;
        EXPECT_EQ(owner.error().kind, support::ErrorKind::NotFound) << c.what;
    }
}

TEST(ListeningSocketOwnerTest, a_text_that_is_no_ipv4_address_is_refused) {
    auto owner = listening_socket_owner("localhost", 18181);
    ASSERT_FALSE(owner);
    EXPECT_EQ(owner.error().kind, support::ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace korvel::platform
