#pragma once
// One thread that collects every detached start of this process once it has ended, so that
// none lingers as a zombie, and the bound on how many may run at once.

#include <cstddef>

namespace korvel::platform::posix {

// Detached starts that may be running at once; a start beyond it is refused.
inline constexpr std::size_t kMaxDetachedStarts = 64;

// Collects pid, a child of ours that nobody waits for, once it ends; outside the bound
// (a released keeper, whose tree ends on its own time).
void collect_detached(int pid) noexcept;

}  // namespace korvel::platform::posix
