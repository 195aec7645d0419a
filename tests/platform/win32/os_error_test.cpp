// Error texts: the system's message for the code, Winsock's included, with the code appended.

#include "platform/os_error.hpp"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include "tests/fixtures/win32/system_message.hpp"

namespace korvel::platform {
namespace {

TEST(OsErrorTest, the_text_is_the_systems_message_for_the_code_with_the_code_appended) {
    struct Case {
        int code;
        support::ErrorKind kind;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, support::ErrorKind::NotFound},
        {ERROR_ACCESS_DENIED, support::ErrorKind::AccessDenied},
        {WSAEADDRINUSE, support::ErrorKind::AddrInUse},
        {WSAECONNREFUSED, support::ErrorKind::Os},
        {WSAETIMEDOUT, support::ErrorKind::Timeout},
    };
    for (const auto& c : cases) {
        auto error = os_error(c.code);
        EXPECT_EQ(error.message, korvel::testing::expected_error_text(c.code)) << c.code;
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.kind, c.kind) << c.code;
    }
    // Every system has a text for a missing file.
    EXPECT_FALSE(os_error_text(ERROR_FILE_NOT_FOUND).starts_with("Unknown error")) << os_error_text(ERROR_FILE_NOT_FOUND);
}

TEST(OsErrorTest, a_code_without_a_text_still_tells_its_kind) {
    EXPECT_EQ(os_error_text(0x2FFFFFFF), "Unknown error (805306367)");
    // No table has a text for a Winsock number that Winsock does not use.
    EXPECT_EQ(os_error_text(WSABASEERR + 999), "Windows Sockets error (10999)");
}

}  // namespace
}  // namespace korvel::platform
