#pragma once
// The machine's memory.

#include <cstdint>

#include "support/error.hpp"

namespace korvel::platform {

// The machine's physical memory in bytes: more than this no allocation can ever be given.
support::Result<std::uint64_t> physical_memory_bytes();

}  // namespace korvel::platform
