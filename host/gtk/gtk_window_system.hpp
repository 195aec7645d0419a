#pragma once
// The framework's windows on GTK 3 and WebKitGTK 4.1.

#include <memory>

#include "host/window_system.hpp"

namespace korvel::host::gtk {

std::unique_ptr<WindowSystem> make_window_system();

}  // namespace korvel::host::gtk
