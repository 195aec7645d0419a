#pragma once
// The full path of this program's own module, as Windows reports it for the process.

#include <string>

#include "support/error.hpp"

namespace korvel::platform::win32 {

// GetModuleFileNameW into a buffer that grows until the whole path fits.
support::Result<std::wstring> module_file_name();

}  // namespace korvel::platform::win32
