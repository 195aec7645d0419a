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

bool wine_names_no_owner(std::uint16_t port) {
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    auto owner = korvel::platform::listening_socket_owner("127.0.0.1", port);
    return wine && owner && owner->process_ids.empty();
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
