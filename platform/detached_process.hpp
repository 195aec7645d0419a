#pragma once
// Starting a program that runs on its own: not waited for, not watched, its exit status
// never read, and never left behind as a zombie.

#include <filesystem>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace korvel::platform {

struct DetachedStart {
    // A bare name (no directory part) is found by the platform's usual program search.
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program's own name
    // The name the program is told it was started by; empty: program as given.
    std::string argv0;
};

// Inherits the working directory, the environment and the standard handles; pipes nothing.
// The error carries the system's message with its code.
support::Result<void> start_detached(const DetachedStart& start);

}  // namespace korvel::platform
