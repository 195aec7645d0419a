#pragma once
// The path by which this process was started.

#include <filesystem>

#include "support/error.hpp"

namespace korvel::platform {

// The path the program was started by, made absolute and otherwise unresolved: a start
// through a symbolic link gives the link's path, not its target's.
support::Result<std::filesystem::path> launch_executable_path();

}  // namespace korvel::platform
