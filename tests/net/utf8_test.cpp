#include "net/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korvel::net {
namespace {

TEST(Utf8, validity_follows_the_decoder) {
    using namespace std::literals;
    struct {
        std::string_view bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"\xC3\xA9", true},
        {"\xE2\x80\x94", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBD", true},       // U+FFFD itself is a valid character
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"nul\0inside"sv, true},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xC3", false},              // cut short at the end
        {"\xE2\x80", false},          // cut short at the end, three bytes
        {"\xE2\x82x", false},         // cut short before an ASCII byte
        {"\x80", false},              // a lone continuation byte
        {"\xFF", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(std::string(c.bytes));
        EXPECT_EQ(utf8_sanitize(c.bytes) == c.bytes, c.valid) << "the sanitizer must agree";
    }
}

TEST(Utf8, sanitize_replaces_each_invalid_sequence_once) {
    const std::string_view r = "\xEF\xBF\xBD";
    struct {
        std::string_view bytes;
        std::string repaired;
    } cases[] = {
        {"a\xFF" "b\xE2\x80", "a" + std::string(r) + "b" + std::string(r)},  // a sequence cut short: one
        {"\x80\x80", std::string(r) + std::string(r)},                       // lone continuation bytes: each
        {"\xC0\xAF", std::string(r) + std::string(r)},                       // no overlong lead byte
        {"\xED\xA0\x80", std::string(r) + std::string(r) + std::string(r)},  // a surrogate: byte by byte
        {"\xE2\x82x", std::string(r) + "x"},                                // cut short before an ASCII byte
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_sanitize(c.bytes), c.repaired) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace korvel::net
