// The port-in-use notice: the same on every platform.
#include <gtest/gtest.h>

#include <string>

#include "backend/port_probe.hpp"

namespace korvel_desktop {
namespace {

const std::string kFixedText =
    "KORVEL cannot start because its private local address is already in use.\n\n"
    "Close any other KORVEL or local server process, then reopen the app. Your data has not been changed.\n\n";

TEST(PortProbeTest, the_notice_is_one_information_dialog_with_the_port_error_last) {
    // The system's number stands twice, in the text and as the error's code; the dialog shows the
    // text unchanged.
    korvel::support::Error error(korvel::support::ErrorKind::AddrInUse,
                                 "KORVEL local address 127.0.0.1:18181 is unavailable: Address already in use (98)", 98);
    auto dialog = port_in_use_dialog(error);
    EXPECT_EQ(dialog.title, "KORVEL \xE2\x80\x94 local service unavailable");
    // Counted in bytes: the title has 34 characters, and the dash takes three bytes in UTF-8.
    EXPECT_EQ(dialog.title.size(), 36u);
    // Guards the expected text itself against a slip: 74 bytes up to the first blank line and 102
    // after it.
    EXPECT_EQ(kFixedText.size(), 176u);
    EXPECT_EQ(dialog.message, kFixedText + error.message);
    EXPECT_EQ(dialog.kind, korvel::host::DialogKind::Info);
    EXPECT_FALSE(dialog.accept_label);
    EXPECT_FALSE(dialog.reject_label);
}

}  // namespace
}  // namespace korvel_desktop
