/*
 * Reports how much physical memory Windows can use, in bytes.
 */
#include "platform/memory.hpp"

#include <windows.h>

#include "platform/os_error.hpp"

namespace korvel::platform {

support::Result<std::uint64_t> physical_memory_bytes() {
    MEMORYSTATUSEX status{};
    // The call fails unless dwLength already holds the structure's size.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::unexpected(os_error(static_cast<int>(GetLastError())));
    return status.ullTotalPhys;
}

}  // namespace korvel::platform
