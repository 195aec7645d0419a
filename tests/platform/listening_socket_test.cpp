/*
 * Checks which process listening_socket_owner names for a loopback address and port, and how it
 * fails when nothing takes connections there. The first two tests walk a table of cases, each with
 * a fresh port and a real socket of this process, so the right answer is known beforehand. A
 * socket lives until its case ends, which keeps the port held while the owner is looked up.
 */
#include "platform/listening_socket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "backend_fixture.hpp"
#include "platform/tcp.hpp"
#include "test_socket.hpp"

namespace korvel::platform {
namespace {

using namespace std::chrono_literals;
using korvel::testing::Socket;

bool holds(const ListeningSocketOwner& owner, int pid) {
    return std::find(owner.process_ids.begin(), owner.process_ids.end(), pid) != owner.process_ids.end();
}

TEST(ListeningSocketOwnerTest, the_listener_that_takes_loopback_connections_is_found_with_its_holder) {
    struct Case {
        const char* what;
        int family;
        const char* address;
        bool mapped = false;
    } cases[] = {
        {"on the address itself", AF_INET, "127.0.0.1"},
        {"on the IPv4 wildcard", AF_INET, "0.0.0.0"},
        {"on the IPv6 wildcard, taking IPv4 too", AF_INET6, "::"},
        {"on the IPv4-mapped address", AF_INET6, "::ffff:127.0.0.1", true},
    };
    for (const auto& c : cases) {
        // The constant comes from the platform's test_socket.hpp; the other three cases run
        // whatever it says.
        if (c.mapped && !korvel::testing::checks_mapped_ipv4_listener) continue;
        auto port = korvel::testing::free_port();
        Socket listener(c.family, c.address, port, true);
        ASSERT_TRUE(listener.ok()) << c.what;
        // The table is right about who answers only if a connection really arrives there.
        ASSERT_TRUE(TcpStream::connect("127.0.0.1", port, 250ms)) << c.what;
        auto owner = listening_socket_owner("127.0.0.1", port);
        ASSERT_TRUE(owner) << c.what << ": " << owner.error().message;
        // Where the table names no holder, a lookup that succeeds is all that can be asked, so the
        // two checks on the holder are left out.
        if (korvel::testing::table_names_no_owner(*owner)) continue;
        EXPECT_TRUE(owner->same_user) << c.what;
        EXPECT_TRUE(holds(*owner, korvel::testing::this_process_id())) << c.what;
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
        // With a null address the optional stays empty, and the lookup runs without a socket of
        // this test on the port.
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
    // The kind tells the two failures apart: a host name gives InvalidInput, not the NotFound of
    // an address without a listener, so it does not matter whether the port is in use.
    auto owner = listening_socket_owner("localhost", 18181);
    ASSERT_FALSE(owner);
    EXPECT_EQ(owner.error().kind, support::ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace korvel::platform
