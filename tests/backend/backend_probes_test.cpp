// The health check, the readiness probe and the port probe against the form's test backend:
// the cases whose outcome is the same on every platform.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "backend/port_probe.hpp"
#include "backend/readiness_probe.hpp"
#include "tests/backend/fixture_backend.hpp"

namespace korvel_desktop {
namespace {

using namespace std::chrono_literals;
using korvel::testing::FixtureBackend;

// The receive time-out and the bound of one attempt.
TEST(HealthCheckTest, answers_over_the_wire) {
    struct Case {
        const char* mode;
        bool healthy;
    } cases[] = {
        {"ok", true},
        {"marker_in_header", true},
        {"invalid_utf8", true},
        {"pieces", true},             // pauses shorter than the receive time-out
        {"blank", false},
        {"http10", false},
        {"503", false},
        {"chunked", false},           // a chunk boundary inside the marker
        {"keepopen", false},          // a healthy answer, but the connection stays open
        {"gap", false},               // one pause longer than the receive time-out
        {"silent", false},            // accepts, never answers
        {"trickle", false},           // a healthy answer, a byte at a time for longer than an attempt may take
        {"empty", false},
        {"short", false},
    };
    FixtureBackend backend("ok");
    ASSERT_TRUE(backend.wait_until_listening());
    for (const auto& c : cases) {
        backend.set_mode(c.mode);
        EXPECT_EQ(check_backend_health(backend.port()), c.healthy) << c.mode;
    }
}

TEST(HealthCheckTest, nothing_listening_is_not_healthy) {
    EXPECT_FALSE(check_backend_health(korvel::testing::free_port()));
}

TEST(HealthCheckTest, sends_exactly_the_64_byte_request) {
    korvel::testing::Listener listener(0);
    ASSERT_TRUE(listener.ok());
    std::string received;
    std::thread server([&] {
        received = listener.answer_one(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n{\"status\":\"ok\"}");
    });
    EXPECT_TRUE(check_backend_health(listener.port()));
    server.join();
    EXPECT_EQ(received, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST(ReadinessProbeTest, nothing_listening_is_given_up_after_the_last_attempt) {
    int navigations = 0;
    EXPECT_FALSE(probe_backend(korvel::testing::free_port(), [&](const std::string&) { ++navigations; },
                               ProbeSchedule{.attempts = 5, .pause = 10ms}));
    EXPECT_EQ(navigations, 0);
}

TEST(PortProbeTest, a_free_port_passes_and_stays_free) {
    auto port = korvel::testing::free_port();
    EXPECT_TRUE(check_backend_port(port));
    EXPECT_TRUE(check_backend_port(port)) << "the probe must let the port go";
    korvel::testing::Listener after(port);
    EXPECT_TRUE(after.ok());
}

}  // namespace
}  // namespace korvel_desktop
