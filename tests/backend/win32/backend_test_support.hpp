#pragma once
// What the Windows tests of backend/ share beyond the test backend's fixture: a HostApp
// without windows.

#include <memory>

#include "host/host_app.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"
#include "tests/support/headless_window_system.hpp"

namespace korvel::testing {

// An application built on a window system that records its dialogs.
inline host::HostApp app_without_windows(std::shared_ptr<RecordedDialogs> dialogs) {
    host::HostAppBuilder builder(std::make_unique<HeadlessWindowSystem>(std::move(dialogs)));
    return *builder.build(host::EmbeddedConfig{});
}

}  // namespace korvel::testing
