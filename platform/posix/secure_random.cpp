/*
 * Fills the caller's span from the kernel through getrandom; an empty span succeeds without a
 * call.
 */
#include "platform/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<void> fill_secure_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno, "the system's random source failed"));
        }
        // A call may deliver fewer bytes than asked, so the next one continues behind them.
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace korvel::platform
