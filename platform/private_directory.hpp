#pragma once
// A new directory that only this user can open, under the user's own temporary directory.

#include <filesystem>

#include "support/error.hpp"

namespace korvel::platform {

// The user's own temporary directory: POSIX $TMPDIR or /tmp; Windows GetTempPathW, which
// lies in the user's profile.
support::Result<std::filesystem::path> user_temp_directory();

// Creates path as a directory that only this user can open, in one step (POSIX mode 0700;
// Windows an access list that grants the user alone and is not inherited from the parent).
// False when something already has that name.
support::Result<bool> create_private_directory(const std::filesystem::path& path);

}  // namespace korvel::platform
