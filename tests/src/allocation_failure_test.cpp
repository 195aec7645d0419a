/*
 * Pins how operator new behaves: a request that cannot be met aborts with a message, and ordinary
 * ones still succeed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <new>

namespace {

TEST(AllocationFailureDeathTest, EndsTheProcessNamingTheSize) {
    // The size is volatile to keep the optimiser from reasoning about it.
    EXPECT_EXIT(
        {
            // More than any address space holds.
            volatile std::size_t huge = SIZE_MAX / 2;
            char* p = new char[huge];
            p[0] = 1;
        },
        testing::KilledBySignal(SIGABRT), "memory allocation of 9223372036854775807 bytes failed");
}

TEST(AllocationFailure, OrdinaryAllocationsWork) {
    auto* value = new std::uint64_t(42);
    EXPECT_EQ(*value, 42u);
    delete value;
}

}  // namespace
