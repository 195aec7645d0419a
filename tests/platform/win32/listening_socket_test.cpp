#include "platform/listening_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process.hpp"
#include "platform/tcp.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using korvel::testing::KillAtExit;

// A socket of this process bound to address:port, listening or not.
class Socket {
public:
    // The constructor cannot return a failure, so the outcome of bind and listen is kept in ok_,
    // which a test checks before it relies on the socket. WSAStartup is counted per process, so
    // each object takes its own count and gives it back in the destructor.
    Socket(int family, const char* address, std::uint16_t port, bool listening) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
        if (family == AF_INET) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            inet_pton(AF_INET, address, &a.sin_addr);
            ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        } else {
            // Windows makes IPv6 sockets IPv6-only by default. With the option off, a socket on ::
            // also takes IPv4 connections, which the wildcard case needs for its connection to
            // 127.0.0.1.
            DWORD off = 0;
            setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            inet_pton(AF_INET6, address, &a.sin6_addr);
            ok_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (ok_ && listening) ok_ = listen(socket_, 8) == 0;
    }
    ~Socket() {
        // The socket has to be closed while this object still holds its Winsock count; after the
        // last WSACleanup socket calls fail.
        closesocket(socket_);
        WSACleanup();
    }
    bool ok() const { return ok_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    bool ok_ = false;
};

// Wine's TCP table names no owning process (its owner id is 0), so there is no holder to check.
bool table_names_no_owner(const ListeningSocketOwner& owner) {
    // Only wine's ntdll exports wine_get_version. An empty list on Windows itself therefore does
    // not count as an excuse, and the holder checks run and fail.
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine && owner.process_ids.empty();
}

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
    };
    for (const auto& c : cases) {
        auto port = korvel::testing::free_port();
        Socket listener(c.family, c.address, port, true);
        ASSERT_TRUE(listener.ok()) << c.what;
        // The table is right about who answers only if a connection really arrives there.
        ASSERT_TRUE(TcpStream::connect("127.0.0.1", port, 250ms)) << c.what;
        auto owner = listening_socket_owner("127.0.0.1", port);
        ASSERT_TRUE(owner) << c.what << ": " << owner.error().message;
        // Only the holder checks are passed over; the lookup itself has already had to succeed
        // under wine too.
        if (table_names_no_owner(*owner)) continue;
        EXPECT_TRUE(owner->same_user) << c.what;
        EXPECT_TRUE(holds(*owner, static_cast<int>(GetCurrentProcessId()))) << c.what;
    }
}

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
    while (!TcpStream::connect("127.0.0.1", port, 250ms) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    auto owner = listening_socket_owner("127.0.0.1", port);
    ASSERT_TRUE(owner) << owner.error().message;
    if (table_names_no_owner(*owner)) {
        child->kill_tree();
        GTEST_SKIP() << "wine's TCP table names no owning process";
    }
    EXPECT_TRUE(owner->same_user);
    // The whole list is compared, so a second holder, such as this test process, would fail the
    // check as well.
    EXPECT_EQ(owner->process_ids, std::vector<int>{child->pid()});
    child->kill_tree();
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
        // Declared outside the if so that the socket stays bound until the lookup is done; in the
        // first case it stays empty and the port has no socket from this test.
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
    // A host name is not resolved, even one that commonly means loopback: the error is
    // InvalidInput, not the NotFound of a port without a listener.
    auto owner = listening_socket_owner("localhost", 18181);
    ASSERT_FALSE(owner);
    EXPECT_EQ(owner.error().kind, support::ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace korvel::platform
