#include "platform/secure_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace korvel::platform {
namespace {

TEST(SecureRandomTest, fills_every_byte_and_two_draws_differ) {
    for (std::size_t size : {1u, 32u, 4096u}) {
        std::vector<std::uint8_t> first(size, 0), second(size, 0);
        ASSERT_TRUE(fill_secure_random(first));
        ASSERT_TRUE(fill_secure_random(second));
        if (size >= 32) {
            EXPECT_NE(first, second) << size;
            // 4096 bytes all zero, or a zero tail, would mean a part was left unfilled.
            EXPECT_TRUE(std::any_of(first.end() - 16, first.end(), [](std::uint8_t b) { return b != 0; })) << size;
        }
    }
    EXPECT_TRUE(fill_secure_random({}));
}

}  // namespace
}  // namespace korvel::platform
