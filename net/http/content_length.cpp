/*
 * Parses a header value in two passes, first rejecting spaces and non-ASCII bytes, then
 * accumulating digits.
 */
#include "net/http/content_length.hpp"

namespace korvel::net::http {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    for (const char c : value) {
        if (c < 0x21 || c > 0x7E) return std::nullopt;
    }
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so nothing wraps: 18446744073709551615 is accepted,
        // 18446744073709551616 is not.
        if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

}  // namespace korvel::net::http
