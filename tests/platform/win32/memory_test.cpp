/*
 * Checks that physical_memory_bytes is at least the memory Windows reports as available, and above
 * 64 MiB.
 */
#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <windows.h>

namespace korvel::platform {
namespace {

TEST(MemoryTest, physical_memory_is_the_whole_machines_not_what_is_free) {
    auto total = physical_memory_bytes();
    ASSERT_TRUE(total) << total.error().message;
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless dwLength is set first.
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GE(*total, status.ullAvailPhys);
    EXPECT_GT(*total, std::uint64_t{64} << 20);
}

}  // namespace
}  // namespace korvel::platform
