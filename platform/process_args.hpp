#pragma once
// The program's own command line and executable.

#include <filesystem>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace korvel::platform {

// Every argument, the first (the program's name as started) included, as raw bytes.
std::vector<std::string> process_arguments();

// The running executable, every link resolved.
support::Result<std::filesystem::path> current_executable();

}  // namespace korvel::platform
