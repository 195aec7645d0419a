#pragma once
// ASCII code point classes and case mapping as the WHATWG Infra Standard defines them
// (https://infra.spec.whatwg.org/#ascii-code-point). Unlike <cctype> they never depend on the
// C locale, and a char above 0x7F (negative where char is signed) is never ASCII.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::support {

constexpr bool is_ascii(char32_t c) { return c <= 0x7F; }

constexpr bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    }
    return true;
}

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper_alpha(char32_t c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower_alpha(char32_t c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(char32_t c) { return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c); }
constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// https://infra.spec.whatwg.org/#ascii-hex-digit
constexpr bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of an ASCII hex digit, -1 for anything else.
constexpr int hex_digit_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The upper-case hex digit of a value 0 to 15.
constexpr char upper_hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }
// The lower-case hex digit of a value 0 to 15.
constexpr char lower_hex_digit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }

constexpr char ascii_lower(char c) { return is_ascii_upper_alpha(c) ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char32_t ascii_lower(char32_t c) { return is_ascii_upper_alpha(c) ? c + ('a' - 'A') : c; }

// https://infra.spec.whatwg.org/#ascii-lowercase
inline std::string ascii_lowercase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = ascii_lower(c);
    return result;
}

// https://infra.spec.whatwg.org/#ascii-case-insensitive
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace korvel::support
