#pragma once
#include <memory>

#include "host/window_system.hpp"

namespace korvel_desktop {
// The program entry: assembles the application, builds the configuration on its own thread
// and runs the event loop. Never returns.
[[noreturn]] void run_shell(std::unique_ptr<korvel::host::WindowSystem> window_system);
}
