/*
 * Checks the ASCII helpers at the edges of their ranges, with char32_t values, single chars and
 * whole strings, so that case folding and digit tests never reach beyond ASCII.
 */
#include "support/ascii.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace korvel::support {
namespace {

TEST(Ascii, hex_digit_values_and_non_digits) {
    // The refused characters sit right beside the accepted ranges: / and : around the digits, @
    // before A, ` before a, G and g after F and f. 0xFFFFFFC1 is the char 0xC1 after sign
    // extension to 32 bits.
    struct {
        char32_t c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1},
                 {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {U'\uFF10', -1}, {0xFFFFFFC1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(hex_digit_value(c.c), c.value) << static_cast<std::uint32_t>(c.c);
        EXPECT_EQ(is_ascii_hex_digit(c.c), c.value >= 0) << static_cast<std::uint32_t>(c.c);
    }
    EXPECT_EQ(upper_hex_digit(0xA), 'A');
    EXPECT_EQ(lower_hex_digit(0xA), 'a');
    EXPECT_EQ(upper_hex_digit(0x1F), 'F') << "only the low four bits count";
}

// Bytes above 0x7F are negative in a signed char; none of them may pass for ASCII or change case.
TEST(Ascii, bytes_above_0x7f_are_never_ascii) {
    const char high = static_cast<char>(0xC1);  // 'A' + 0x80
    EXPECT_FALSE(is_ascii(high));
    EXPECT_FALSE(is_ascii_alpha(high));
    EXPECT_FALSE(is_ascii_digit(static_cast<char>(0xB0)));  // '0' + 0x80
    EXPECT_EQ(ascii_lower(high), high);
    EXPECT_FALSE(is_ascii(std::string_view("caf\xC3\xA9")));
    EXPECT_TRUE(is_ascii(std::string_view("cafe\x7F")));
}

TEST(Ascii, case_insensitive_equality_folds_ascii_letters_only) {
    // The pairs [ and {, @ and `, and the last bytes 0x89 and 0xA9 each differ by 0x20, just like
    // a letter's two cases, so folding by that bit alone would call them equal.
    struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"Cloud", "cloud", true},  {"CLOUD", "cloud", true},    {"clou", "cloud", false},
        {"cloud ", "cloud", false}, {"%2E", "%2e", true},        {"\xC3\x89", "\xC3\xA9", false},  // É, é
        {"[", "{", false},          {"@", "`", false},           {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ascii_lowercase("HTTPS:\xC3\x89"), "https:\xC3\x89");
}

}  // namespace
}  // namespace korvel::support
