#pragma once
// A command line for CreateProcessW, quoted as CommandLineToArgvW and the C runtime read it.

#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform::win32 {

// The first item always in double quotes (a program path with blanks stays one item), the
// others only when they need them.
std::wstring build_command_line(std::wstring_view program, const std::vector<std::string>& utf8_args);

}  // namespace korvel::platform::win32
