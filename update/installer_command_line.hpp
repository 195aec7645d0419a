#pragma once
// The command lines of the two installer kinds: the install mode's switches, the shell's
// own start arguments (quoted or escaped for the installer) and the installer arguments.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_desktop {

// Wrapped in double quotes when empty or holding a space, a tab or "/"; backslashes before
// a quote, and at the end of a wrapped argument, doubled as the Windows command line wants.
std::string quote_nsis_argument(std::string_view argument);

// One argument of the MSI's LAUNCHAPPARGS property.
std::string escape_launch_app_argument(std::string_view argument);

// start_args without the first element (the executable's path).
std::vector<std::string> nsis_installer_arguments(std::string_view install_mode,
                                                  const std::vector<std::string>& start_args,
                                                  const std::vector<std::string>& installer_args);

std::vector<std::string> msi_installer_arguments(const std::filesystem::path& msi_file, std::string_view install_mode,
                                                 const std::vector<std::string>& start_args,
                                                 const std::vector<std::string>& installer_args);

}  // namespace korvel_desktop
