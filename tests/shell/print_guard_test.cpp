// The print guard's window hook on a built application, without a display.

#include <gtest/gtest.h>

#include "host/host_app.hpp"
#include "shell/commands.hpp"
#include "shell/print_guard.hpp"
#include "tests/support/headless_window_system.hpp"

namespace korvel_desktop {
namespace {

using korvel::host::WindowEvent;
using korvel::host::WindowEventKind;

// The hook cancels a close when two things hold together: the window is labelled main and the
// print dialog flag is set. The table has both true once, then drops each condition in turn, so a
// hook that looked at one of them alone would fail a row.
TEST(PrintGuard, cancels_close_requests_of_main_while_the_print_dialog_is_open) {
    korvel::host::HostAppBuilder builder(std::make_unique<korvel::testing::HeadlessWindowSystem>());
    builder.register_state(std::make_unique<PrintGuard>());
    builder.add_window_event_hook(guard_close_during_print);
    auto app = builder.build(korvel::host::EmbeddedConfig{});
    ASSERT_TRUE(app) << app.error().message;

    struct Case {
        const char* window;
        bool print_dialog_open;
        bool cancelled;
    } cases[] = {
        {"main", true, true},
        {"main", false, false},
        {"other", true, false},
    };
    for (const auto& c : cases) {
        app->get_state<PrintGuard>().active.store(c.print_dialog_open);
        // Built on the app's own core, which is the window's link to the PrintGuard state set just
        // above.
        korvel::host::HostWindow window(app->core_ptr(), c.window, nullptr);
        // A fresh event per row, so that a cancellation from the first row cannot carry over.
        WindowEvent close(WindowEventKind::CloseRequested);
        guard_close_during_print(window, close);
        EXPECT_EQ(close.close_cancelled(), c.cancelled) << c.window << ", dialog open " << c.print_dialog_open;
    }
}

}  // namespace
}  // namespace korvel_desktop
