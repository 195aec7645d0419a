#pragma once
// The user's own temporary directory.

#include <filesystem>

#include "support/error.hpp"

namespace korvel::platform {

// POSIX: $TMPDIR or /tmp. Windows: GetTempPathW (TMP, TEMP or the user's profile), which
// ends with a backslash.
support::Result<std::filesystem::path> user_temp_directory();

}  // namespace korvel::platform
