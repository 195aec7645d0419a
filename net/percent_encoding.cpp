#include "net/percent_encoding.hpp"

#include <array>
#include <cstdint>

#include "net/utf8.hpp"

namespace korvel::net {

namespace {

using support::hex_digit_value;

// The sets as the standard defines them; in_percent_encode_set reads them from a table.
constexpr bool defined_in_set(char32_t c, PercentEncodeSet set) {
    // https://url.spec.whatwg.org/#c0-control-percent-encode-set
    // The C0 control percent-encode set are the C0 controls and all code points greater than U+007E (~).
    if (c <= 0x1F || c > 0x7E) return true;
    switch (set) {
        case PercentEncodeSet::C0Control:
            return false;
        // https://url.spec.whatwg.org/#fragment-percent-encode-set
        // The C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+003C (<), U+003E (>), and U+0060 (`).
        case PercentEncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        // https://url.spec.whatwg.org/#query-percent-encode-set
        // The C0 control percent-encode set and U+0020 SPACE, U+0022 ("), U+0023 (#), U+003C (<), and U+003E (>).
        case PercentEncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        // https://url.spec.whatwg.org/#special-query-percent-encode-set
        // The query percent-encode set and U+0027 (').
        case PercentEncodeSet::SpecialQuery:
            return c == '\'' || defined_in_set(c, PercentEncodeSet::Query);
        // https://url.spec.whatwg.org/#path-percent-encode-set
        // The query percent-encode set and U+003F (?), U+005E (^), U+0060 (`), U+007B ({), and U+007D (}).
        case PercentEncodeSet::Path:
            return c == '?' || c == '^' || c == '`' || c == '{' || c == '}' ||
                   defined_in_set(c, PercentEncodeSet::Query);
        // https://url.spec.whatwg.org/#userinfo-percent-encode-set
        // The path percent-encode set and U+002F (/), U+003A (:), U+003B (;), U+003D (=), U+0040 (@),
        // U+005B ([) to U+005D (]), inclusive, and U+007C (|).
        case PercentEncodeSet::Userinfo:
            return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
                   c == '|' || defined_in_set(c, PercentEncodeSet::Path);
        // https://url.spec.whatwg.org/#component-percent-encode-set
        // The userinfo percent-encode set and U+0024 ($) to U+0026 (&), inclusive, U+002B (+), and U+002C (,).
        case PercentEncodeSet::Component:
            return (c >= '$' && c <= '&') || c == '+' || c == ',' ||
                   defined_in_set(c, PercentEncodeSet::Userinfo);
        // https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
        // The component percent-encode set and U+0021 (!), U+0027 (') to U+0029 RIGHT PARENTHESIS,
        // inclusive, and U+007E (~).
        case PercentEncodeSet::FormUrlencoded:
            return c == '!' || (c >= '\'' && c <= ')') || c == '~' ||
                   defined_in_set(c, PercentEncodeSet::Component);
    }
    return true;
}

constexpr int set_count = static_cast<int>(PercentEncodeSet::FormUrlencoded) + 1;

// One bit per set for each ASCII code point.
constexpr std::array<std::uint8_t, 128> ascii_table = [] {
    std::array<std::uint8_t, 128> table{};
    for (char32_t c = 0; c < 128; ++c) {
        for (int set = 0; set < set_count; ++set) {
            if (defined_in_set(c, static_cast<PercentEncodeSet>(set))) table[c] |= static_cast<std::uint8_t>(1u << set);
        }
    }
    return table;
}();

}  // namespace

bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
    return c >= 128 || (ascii_table[c] & (1u << static_cast<int>(set))) != 0;
}

// https://url.spec.whatwg.org/#string-percent-encode-after-encoding
std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus) {
    // Only UTF-8 is supported; encoding it is the identity on valid input.
    std::string valid = utf8_sanitize(input);
    // 3. Let output be the empty string.
    std::string output;
    output.reserve(valid.size());
    // 4. For each byte of encodeOutput converted to a byte sequence:
    for (char ch : valid) {
        auto byte = static_cast<unsigned char>(ch);
        // 1. If spaceAsPlus is true and byte is 0x20 (SP), then append U+002B (+) to output and continue.
        if (space_as_plus && byte == 0x20) {
            output.push_back('+');
            continue;
        }
        // 2. Let isomorph be a code point whose value is byte's value.
        // 4. If percentEncodeSet contains isomorph, then append a percent-encoded byte of byte to output.
        if (in_percent_encode_set(byte, set)) {
            append_percent_encoded_byte(output, byte);
        } else {
            // 5. Otherwise, append isomorph to output.
            output.push_back(ch);
        }
    }
    return output;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
    // 1. Let output be an empty byte sequence.
    std::string output;
    output.reserve(input.size());
    // 2. For each byte byte in input:
    for (std::size_t i = 0; i < input.size(); ++i) {
        // 1. If byte is not 0x25 (%), then append byte to output.
        // 2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in input are not in the
        //    ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F), and 0x61 (a) to 0x66 (f), all inclusive,
        //    append byte to output.
        if (input[i] != '%' || i + 2 >= input.size() || hex_digit_value(input[i + 1]) < 0 ||
            hex_digit_value(input[i + 2]) < 0) {
            output.push_back(input[i]);
            continue;
        }
        // 3. Otherwise: let bytePoint be the two bytes after byte in input, decoded, and then
        //    interpreted as hexadecimal number; append a byte whose value is bytePoint to output;
        //    skip the next two bytes in input.
        output.push_back(static_cast<char>(hex_digit_value(input[i + 1]) * 16 + hex_digit_value(input[i + 2])));
        i += 2;
    }
    return output;
}

}  // namespace korvel::net
