/*
 * Multiplies the system's page count by its page size to get physical memory in bytes.
 */
#include "platform/memory.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<std::uint64_t> physical_memory_bytes() {
    // sysconf can return -1 without setting errno, so a stale value must not pass for the cause.
    errno = 0;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return std::unexpected(os_error(errno != 0 ? errno : ENOSYS));
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace korvel::platform
