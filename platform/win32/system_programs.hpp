#pragma once
// Where the system's own programs (taskkill.exe, rundll32.exe) are started from.

#include <filesystem>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform::win32 {

// The full path of file_name in the system folder (GetSystemDirectoryW), never a program
// found by name: that search would look in this program's folder and in the current folder
// first, where anyone who can drop a file there would have it run.
// Alone in its file so that a test executable can link its own version, which takes the
// tests' stand-ins from the test's folder; no product build can be redirected.
support::Result<std::filesystem::path> system_program(std::wstring_view file_name);

// GetSystemDirectoryW itself.
support::Result<std::filesystem::path> system_folder();

}  // namespace korvel::platform::win32
