// The backend port probe on Winsock.

#include "backend/port_probe.hpp"

#include <gtest/gtest.h>

#include "backend/backend_address.hpp"
#include "tests/fixtures/win32/system_message.hpp"
#include "tests/backend/win32/backend_test_support.hpp"

namespace korvel_desktop {
namespace {

TEST(PortProbeTest, a_taken_port_gives_the_port_error_with_the_winsock_text_and_code) {
    // With port 0 the system picks a free port, so this test does not depend on the backend's
    // fixed one.
    korvel::testing::Listener other(0);
    ASSERT_TRUE(other.ok());
    auto result = check_backend_port(other.port());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, korvel::support::ErrorKind::AddrInUse);
    EXPECT_EQ(result.error().code, WSAEADDRINUSE);
    EXPECT_EQ(result.error().message, "KORVEL local address 127.0.0.1:" + std::to_string(other.port()) +
                                          " is unavailable: " + korvel::testing::expected_error_text(WSAEADDRINUSE));
    // 10048 is the value of WSAEADDRINUSE. Written out, it pins the end of the message without
    // relying on the helper that builds the expected text above.
    EXPECT_TRUE(result.error().message.ends_with(" (10048)")) << result.error().message;
}

// On the backend's own port: run in a network namespace of the test's own.
TEST(PortProbeTest, the_backend_port_taken_shows_the_notice_once_and_fails_with_the_port_error) {
    // The test keeps its own reference to the recorder, so it can read the dialogs after the
    // application has taken the other one.
    auto dialogs = std::make_shared<korvel::testing::RecordedDialogs>();
    auto app = korvel::testing::app_without_windows(dialogs);
    {
        // The inner block ends the listener's life, and the second probe needs that to find the
        // port free.
        korvel::testing::Listener other(kBackendPort);
        ASSERT_TRUE(other.ok()) << "127.0.0.1:18181 is taken outside this test";
        auto result = probe_backend_port(app);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.starts_with("KORVEL local address 127.0.0.1:18181 is unavailable: "))
            << result.error().message;
        // Asserted, not expected, because the next line reads the first element.
        ASSERT_EQ(dialogs->shown.size(), 1u);
        EXPECT_EQ(dialogs->shown[0].message, port_in_use_dialog(result.error()).message);
    }
    EXPECT_TRUE(probe_backend_port(app));
    // The recorder keeps what it has collected, so the count of 1 is still the notice from the
    // taken port.
    EXPECT_EQ(dialogs->shown.size(), 1u) << "a free port shows nothing";
}

}  // namespace
}  // namespace korvel_desktop
