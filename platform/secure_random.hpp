#pragma once
// Random bytes from the system's cryptographically secure source.

#include <cstdint>
#include <span>

#include "support/error.hpp"

namespace korvel::platform {

// Fills out completely, or fails when the system's source fails.
support::Result<void> fill_secure_random(std::span<std::uint8_t> out);

}  // namespace korvel::platform
