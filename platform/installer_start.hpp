#pragma once
// Handing this program's place over to an installer.

#include <filesystem>
#include <string>
#include <vector>

namespace korvel::platform {

// Starts program with arguments that are each already in the form its command line wants
// (quoted where the installer needs it). Not waited for; whether it started is not looked at:
// the installer owns what happens next. POSIX: the arguments as its argument vector;
// Windows: ShellExecuteW, verb "open", the arguments joined with single spaces, no working
// directory, shown normally.
void start_installer(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace korvel::platform
