#include "platform/standard_error.hpp"

#include <unistd.h>

#include <cerrno>

namespace korvel::platform {

void write_to_stderr(std::string_view text) noexcept {
    // write() is async-signal-safe; it may take only part of the text at a time.
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace korvel::platform
