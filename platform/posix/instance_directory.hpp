#pragma once
// The per-user directory that holds the instance lock file and the hand-off socket.

#include <filesystem>

#include "support/error.hpp"

namespace korvel::platform {

// $XDG_RUNTIME_DIR; when unset, a per-user directory under the temp dir, created with mode
// 0700 and refused when someone else owns it or others may write to it.
support::Result<std::filesystem::path> instance_directory();

}  // namespace korvel::platform
