#pragma once
// A path made absolute as Windows makes it.

#include <string>

#include "support/error.hpp"

namespace korvel::platform::win32 {

// GetFullPathNameW: a relative path against the current directory; an extended-length path
// ("\\?\C:\dir") stays as it is (std::filesystem::absolute of mingw's libstdc++ takes it for
// a path relative to the current drive).
support::Result<std::wstring> full_path(const std::wstring& path);

}  // namespace korvel::platform::win32
