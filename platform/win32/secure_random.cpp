/*
 * Fills a span with random bytes from the system's preferred generator, reporting failure as an
 * error.
 */
#include "platform/secure_random.hpp"

#include <windows.h>
#include <bcrypt.h>
#include <winternl.h>

#include <limits>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<void> fill_secure_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        // The length parameter is a 32-bit ULONG, so a larger span is filled in several calls; an
        // empty one succeeds without any.
        ULONG chunk = out.size() > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max()
                                                                     : static_cast<ULONG>(out.size());
        NTSTATUS status = BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        // Failing NTSTATUS values are negative. Earlier chunks may already have been written by
        // then.
        if (status < 0) {
            auto error = os_error(static_cast<int>(RtlNtStatusToDosError(status)));
            error.message = "the system's random source failed: " + error.message;
            return std::unexpected(error);
        }
        out = out.subspan(chunk);
    }
    return {};
}

}  // namespace korvel::platform
