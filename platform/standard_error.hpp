#pragma once
// Writing to the process's standard error without the C library's buffers.

#include <string_view>

namespace korvel::platform {

// Writes text to standard error, unbuffered, and does not allocate, so it is safe where an
// allocation has just failed or a signal handler runs. Errors are ignored: there is nowhere
// left to report them.
void write_to_stderr(std::string_view text) noexcept;

}  // namespace korvel::platform
