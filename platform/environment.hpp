#pragma once
// This process's environment variables.

#include <optional>
#include <string>

namespace korvel::platform {

// The value of the variable name, as UTF-8; none when it is unset. Windows reads it with
// GetEnvironmentVariableW, so values outside the ANSI code page arrive whole.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace korvel::platform
