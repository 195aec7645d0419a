// The readiness probe on Winsock: the health check over the wire, and the probe's attempts
// (backend_probes_test.cpp holds the cases both forms share).
// Wine's TCP table names no owner of a listening socket, so the listener-owner check cannot
// pass there: what needs it to pass is skipped under wine.

#include "backend/readiness_probe.hpp"

#include <gtest/gtest.h>

#include "platform/listening_socket.hpp"
#include "platform/process.hpp"
#include "tests/backend/fixture_backend.hpp"

namespace korvel_desktop {
namespace {

using namespace std::chrono_literals;
using korvel::testing::FixtureBackend;

const std::string kHealthy =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"status\":\"ok\"}";

bool wine_names_no_owner(std::uint16_t port) {
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    auto owner = korvel::platform::listening_socket_owner("127.0.0.1", port);
    return wine && owner && owner->process_ids.empty();
}

TEST(HealthCheckTest, sends_exactly_the_64_byte_request) {
    korvel::testing::Listener listener(0);
    ASSERT_TRUE(listener.ok());
    std::string received;
    std::thread server([&] {
        SOCKET client = accept(listener.socket(), nullptr, nullptr);
        // Read until the client stops sending for a moment: the whole request, no more.
        DWORD timeout = 200;
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        char buffer[256];
        int n;
        while ((n = recv(client, buffer, sizeof buffer, 0)) > 0) received.append(buffer, static_cast<size_t>(n));
        send(client, kHealthy.data(), static_cast<int>(kHealthy.size()), 0);
        shutdown(client, SD_SEND);
        closesocket(client);
    });
    EXPECT_TRUE(check_backend_health(listener.port()));
    server.join();
    EXPECT_EQ(received, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST(HealthCheckTest, a_connection_never_accepted_is_not_healthy) {
    korvel::testing::Listener listener(0);
    ASSERT_TRUE(listener.ok());
    // The connection waits in the backlog: the receive time-out ends it.
    EXPECT_FALSE(check_backend_health(listener.port()));
}

TEST(ReadinessProbeTest, navigates_once_when_its_own_backend_is_healthy) {
    FixtureBackend backend("ok");
    ASSERT_TRUE(backend.wait_until_listening());
    if (wine_names_no_owner(backend.port())) GTEST_SKIP() << "wine's TCP table names no owning process";
    std::vector<std::string> navigations;
    bool found = probe_backend(backend.port(), [&](const std::string& address) { navigations.push_back(address); },
                               ProbeSchedule{.attempts = 100, .pause = 20ms});
    EXPECT_TRUE(found);
    EXPECT_EQ(navigations, std::vector<std::string>{"http://127.0.0.1:" + std::to_string(backend.port()) + "/"});
}

TEST(ReadinessProbeTest, a_backend_that_never_becomes_healthy_is_given_up_after_the_last_attempt) {
    FixtureBackend backend("503");
    ASSERT_TRUE(backend.wait_until_listening());
    int navigations = 0;
    EXPECT_FALSE(probe_backend(backend.port(), [&](const std::string&) { ++navigations; },
                               ProbeSchedule{.attempts = 5, .pause = 10ms}));
    EXPECT_EQ(navigations, 0);
}

}  // namespace
}  // namespace korvel_desktop
