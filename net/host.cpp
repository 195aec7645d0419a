#include "net/host.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "net/idna.hpp"
#include "net/percent_encoding.hpp"
#include "net/utf8.hpp"
#include "support/ascii.hpp"

namespace korvel::net {

namespace {

constexpr std::string_view ipv4_error = "invalid IPv4 address";
constexpr std::string_view ipv6_error = "invalid IPv6 address";

std::unexpected<UrlError> failure(std::string_view name) { return std::unexpected(UrlError{std::string(name)}); }

using support::is_ascii_digit;
using support::is_ascii_hex_digit;

struct Ipv4Number {
    std::uint64_t value;
    bool validation_error;
};

// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
    // 1. If input is the empty string, then return failure.
    if (input.empty()) return std::nullopt;
    // 2. Let validationError be false.
    bool validation_error = false;
    // 3. Let R be 10.
    unsigned radix = 10;
    // 4. If input contains at least two code points and the first two code points are either "0X"
    //    or "0x", then: remove the first two code points from input, set validationError to true,
    //    set R to 16.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        validation_error = true;
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        // 5. Otherwise, if input contains at least two code points and the first code point is
        //    U+0030 (0), then: remove the first code point from input, set validationError to true,
        //    set R to 8.
        input.remove_prefix(1);
        validation_error = true;
        radix = 8;
    }
    // 6. If input is the empty string, then return (0, true).
    if (input.empty()) return Ipv4Number{0, true};
    // 7. If input contains a code point that is not a radix-R digit, then return failure.
    // 8. Let output be the mathematical integer value that is represented by input in radix-R
    //    notation, using ASCII hex digits for digits with values 0 through 15.
    std::uint64_t output = 0;
    for (char c : input) {
        unsigned digit;
        if (radix == 16) {
            if (!is_ascii_hex_digit(static_cast<unsigned char>(c))) return std::nullopt;
            digit = static_cast<unsigned>(support::hex_digit_value(static_cast<unsigned char>(c)));
        } else {
            if (c < '0' || c >= static_cast<char>('0' + radix)) return std::nullopt;
            digit = static_cast<unsigned>(c - '0');
        }
        // Anything past 2^32 fails later anyway; saturate so long inputs cannot overflow.
        output = output > 0xFFFFFFFFFull ? output : output * radix + digit;
    }
    // 9. Return (output, validationError).
    return Ipv4Number{output, validation_error};
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string, then: if parts's size is 1, return false;
    //    remove the last item from parts.
    if (input.empty()) return false;
    if (input.back() == '.') input.remove_suffix(1);
    // 3. Let last be the last item in parts.
    std::string_view last = input.substr(input.rfind('.') == std::string_view::npos ? 0 : input.rfind('.') + 1);
    // 4. If last is non-empty and contains only ASCII digits, then return true.
    bool all_digits = !last.empty();
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
    // 5. If parsing last as an IPv4 number does not return failure, then return true.
    // 6. Return false.
    return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::expected<Host, UrlError> parse_opaque_host(std::string_view input) {
    // 1. If input contains a forbidden host code point, host-invalid-code-point validation error,
    //    return failure.
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return failure("invalid host character");
    }
    // 2-3. (Validation errors only, for non-URL code points and stray "%".)
    // The empty string is the empty host, which the URL record tells apart from other hosts.
    if (input.empty()) return Host{EmptyHost{}};
    // 4. Return the result of running UTF-8 percent-encode on input using the C0 control
    //    percent-encode set.
    return Host{OpaqueHost{utf8_percent_encode(input, PercentEncodeSet::C0Control)}};
}

}  // namespace

// https://url.spec.whatwg.org/#forbidden-host-code-point
// U+0000 NULL, U+0009 TAB, U+000A LF, U+000D CR, U+0020 SPACE, U+0023 (#), U+002F (/), U+003A (:),
// U+003C (<), U+003E (>), U+003F (?), U+0040 (@), U+005B ([), U+005C (\), U+005D (]), U+005E (^),
// or U+007C (|).
bool is_forbidden_host_code_point(char32_t c) {
    constexpr std::uint64_t low = (1ull << 0x00) | (1ull << 0x09) | (1ull << 0x0A) | (1ull << 0x0D) | (1ull << ' ') |
                                  (1ull << '#') | (1ull << '/') | (1ull << ':') | (1ull << '<') | (1ull << '>') |
                                  (1ull << '?');
    constexpr std::uint64_t high = (1ull << ('@' - 64)) | (1ull << ('[' - 64)) | (1ull << ('\\' - 64)) |
                                   (1ull << (']' - 64)) | (1ull << ('^' - 64)) | (1ull << ('|' - 64));
    if (c < 64) return (low >> c) & 1;
    if (c < 128) return (high >> (c - 64)) & 1;
    return false;
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
// A forbidden host code point, a C0 control, U+0025 (%) or U+007F DELETE.
bool is_forbidden_domain_code_point(char32_t c) {
    return c <= 0x1F || c == '%' || c == 0x7F || is_forbidden_host_code_point(c);
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::expected<Ipv4Address, UrlError> parse_ipv4(std::string_view input) {
    // 1. Let parts be the result of strictly splitting input on U+002E (.).
    // 2. If the last item in parts is the empty string, then: IPv4-empty-part validation error;
    //    if parts's size is greater than 1, then remove the last item from parts.
    if (input.size() > 1 && input.back() == '.') input.remove_suffix(1);
    // 3. If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure.
    if (std::count(input.begin(), input.end(), '.') > 3) return failure(ipv4_error);
    // 4. Let numbers be an empty list.
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    // 5. For each part of parts: let result be the result of parsing part; if result is failure,
    //    IPv4-non-numeric-part validation error, return failure; append result[0] to numbers.
    for (std::size_t start = 0;;) {
        std::size_t dot = input.find('.', start);
        auto result = parse_ipv4_number(input.substr(start, dot == std::string_view::npos ? input.npos : dot - start));
        if (!result) return failure(ipv4_error);
        numbers[count++] = result->value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // 6. (IPv4-out-of-range-part validation error if any item in numbers is greater than 255.)
    // 7. If any but the last item in numbers is greater than 255, then return failure.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) return failure(ipv4_error);
    }
    // 8. If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then
    //    return failure.
    if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return failure(ipv4_error);
    // 9. Let ipv4 be the last item in numbers.
    std::uint64_t ipv4 = numbers[count - 1];
    // 10. Remove the last item from numbers.
    // 11. Let counter be 0.
    // 12. For each n of numbers: increment ipv4 by n × 256^(3 − counter); increment counter by 1.
    for (std::size_t counter = 0; counter + 1 < count; ++counter) {
        ipv4 += numbers[counter] << (8 * (3 - counter));
    }
    // 13. Return ipv4.
    return static_cast<Ipv4Address>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view text) {
    std::u32string input = utf8_decode(text);
    auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : U'\0'; };
    const std::size_t eof = input.size();
    // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
    Ipv6Address address{};
    // 2. Let pieceIndex be 0.
    std::size_t piece_index = 0;
    // 3. Let compress be null.
    std::optional<std::size_t> compress;
    // 4. Let pointer be a pointer for input.
    std::size_t pointer = 0;
    // 5. If c is U+003A (:), then:
    if (pointer < eof && at(pointer) == ':') {
        // 1. If remaining does not start with U+003A (:), IPv6-invalid-compression validation error,
        //    return failure.
        if (pointer + 1 >= eof || at(pointer + 1) != ':') return failure(ipv6_error);
        // 2. Increase pointer by 2.
        pointer += 2;
        // 3. Increase pieceIndex by 1 and then set compress to pieceIndex.
        compress = ++piece_index;
    }
    // 6. While c is not the EOF code point:
    while (pointer < eof) {
        // 1. If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure.
        if (piece_index == 8) return failure(ipv6_error);
        // 2. If c is U+003A (:), then:
        if (at(pointer) == ':') {
            // 1. If compress is non-null, IPv6-multiple-compression validation error, return failure.
            if (compress) return failure(ipv6_error);
            // 2. Increase pointer and pieceIndex by 1, set compress to pieceIndex, and then continue.
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        // 3. Let value and length be 0.
        unsigned value = 0;
        std::size_t length = 0;
        // 4. While length is less than 4 and c is an ASCII hex digit, set value to value × 0x10 + c
        //    interpreted as hexadecimal number, and increase pointer and length by 1.
        while (length < 4 && pointer < eof && is_ascii_hex_digit(at(pointer))) {
            value = value * 0x10 + static_cast<unsigned>(support::hex_digit_value(at(pointer)));
            ++pointer;
            ++length;
        }
        // 5. If c is U+002E (.), then:
        if (pointer < eof && at(pointer) == '.') {
            // 1. If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure.
            if (length == 0) return failure(ipv6_error);
            // 2. Decrease pointer by length.
            pointer -= length;
            // 3. If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation error,
            //    return failure.
            if (piece_index > 6) return failure(ipv6_error);
            // 4. Let numbersSeen be 0.
            int numbers_seen = 0;
            // 5. While c is not the EOF code point:
            while (pointer < eof) {
                // 1. Let ipv4Piece be null.
                std::optional<unsigned> ipv4_piece;
                // 2. If numbersSeen is greater than 0, then: if c is a U+002E (.) and numbersSeen is
                //    less than 4, then increase pointer by 1; otherwise, IPv4-in-IPv6-invalid-code-point
                //    validation error, return failure.
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return failure(ipv6_error);
                    }
                }
                // 3. If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point validation error,
                //    return failure.
                if (pointer >= eof || !is_ascii_digit(at(pointer))) return failure(ipv6_error);
                // 4. While c is an ASCII digit:
                while (pointer < eof && is_ascii_digit(at(pointer))) {
                    // 1. Let number be c interpreted as decimal number.
                    unsigned number = at(pointer) - '0';
                    // 2. If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if ipv4Piece is
                    //    0, IPv4-in-IPv6-invalid-code-point validation error, return failure. Otherwise,
                    //    set ipv4Piece to ipv4Piece × 10 + number.
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return failure(ipv6_error);
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    // 3. If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part validation
                    //    error, return failure.
                    if (*ipv4_piece > 255) return failure(ipv6_error);
                    // 4. Increase pointer by 1.
                    ++pointer;
                }
                // 5. Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                // 6. Increase numbersSeen by 1.
                ++numbers_seen;
                // 7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            // 6. If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error, return failure.
            if (numbers_seen != 4) return failure(ipv6_error);
            // 7. Break.
            break;
        }
        // 6. Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code point,
        //    IPv6-invalid-code-point validation error, return failure.
        if (pointer < eof && at(pointer) == ':') {
            ++pointer;
            if (pointer >= eof) return failure(ipv6_error);
        } else if (pointer < eof) {
            // 7. Otherwise, if c is not the EOF code point, IPv6-invalid-code-point validation
            //    error, return failure.
            return failure(ipv6_error);
        }
        // 8. Set address[pieceIndex] to value.
        address[piece_index] = static_cast<std::uint16_t>(value);
        // 9. Increase pieceIndex by 1.
        ++piece_index;
    }
    // 7. If compress is non-null, then:
    if (compress) {
        // 1. Let swaps be pieceIndex − compress.
        std::size_t swaps = piece_index - *compress;
        // 2. Set pieceIndex to 7.
        piece_index = 7;
        // 3. While pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex] with
        //    address[compress + swaps − 1], and then decrease both pieceIndex and swaps by 1.
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // 8. Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces validation
        //    error, return failure.
        return failure(ipv6_error);
    }
    // 9. Return address.
    return address;
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(Ipv4Address address) {
    // 1. Let output be the empty string.
    // 2. Let n be the value of address.
    // 3. For each i in the range 1 to 4, inclusive: prepend n % 256, serialized, to output; if i
    //    is not 4, then prepend U+002E (.) to output; set n to floor(n / 256).
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) output.push_back('.');
    }
    // 4. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
    // 1. Let output be the empty string.
    std::string output;
    // 2. Let compress be an index to the first IPv6 piece in the first longest sequences of
    //    address's IPv6 pieces that are 0. If there is no sequence of address's IPv6 pieces that
    //    are 0 that is longer than 1, then set compress to null.
    std::optional<std::size_t> compress;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    // 3. Let ignore0 be false.
    bool ignore0 = false;
    // 4. For each pieceIndex in the range 0 to 7, inclusive:
    for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
        // 1. If ignore0 is true and address[pieceIndex] is 0, then continue.
        if (ignore0 && address[piece_index] == 0) continue;
        // 2. Otherwise, if ignore0 is true, set ignore0 to false.
        ignore0 = false;
        // 3. If compress is pieceIndex, then: let separator be "::" if pieceIndex is 0, and U+003A
        //    (:) otherwise; append separator to output; set ignore0 to true and continue.
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // 4. Append address[pieceIndex], represented as the shortest possible lowercase hexadecimal
        //    number, to output.
        std::uint16_t piece = address[piece_index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                output.push_back(support::lower_hex_digit(digit));
                started = true;
            }
        }
        // 5. If pieceIndex is not 7, then append U+003A (:) to output.
        if (piece_index != 7) output.push_back(':');
    }
    // 5. Return output.
    return output;
}

// https://url.spec.whatwg.org/#concept-host-serializer
std::string Host::serialize() const {
    // 1. If host is an IPv4 address, return the result of running the IPv4 serializer on host.
    if (auto* ipv4 = std::get_if<Ipv4Address>(&value)) return serialize_ipv4(*ipv4);
    // 2. Otherwise, if host is an IPv6 address, return U+005B ([), followed by the result of
    //    running the IPv6 serializer on host, followed by U+005D (]).
    if (auto* ipv6 = std::get_if<Ipv6Address>(&value)) {
        std::string output = "[";
        output += serialize_ipv6(*ipv6);
        output.push_back(']');
        return output;
    }
    // 3. Otherwise, host is a domain, opaque host, or empty host, return host.
    if (auto* domain = std::get_if<std::string>(&value)) return *domain;
    if (auto* opaque = std::get_if<OpaqueHost>(&value)) return opaque->value;
    return {};
}

// https://url.spec.whatwg.org/#concept-host-parser
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque) {
    // 1. If input starts with U+005B ([), then:
    if (!input.empty() && input.front() == '[') {
        // 1. If input does not end with U+005D (]), IPv6-unclosed validation error, return failure.
        if (input.size() < 2 || input.back() != ']') return failure(ipv6_error);
        // 2. Return the result of IPv6 parsing input with its leading U+005B ([) and trailing
        //    U+005D (]) removed.
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(address.error());
        return Host{*address};
    }
    // 2. If isOpaque is true, then return the result of opaque-host parsing input.
    if (is_opaque) return parse_opaque_host(input);
    // 3. Assert: input is not the empty string.
    if (input.empty()) return failure("empty host");
    // 4. Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of
    //    input.
    std::string domain = input.find('%') == std::string_view::npos ? utf8_sanitize(input)
                                                                    : utf8_sanitize(percent_decode(input));
    // 5. Let asciiDomain be the result of running domain to ASCII with domain and false.
    // 6. If asciiDomain is failure, then return failure.
    auto ascii_domain = domain_to_ascii(domain, false);
    if (!ascii_domain) return std::unexpected(ascii_domain.error());
    // 7. If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain.
    if (ends_in_a_number(*ascii_domain)) {
        auto address = parse_ipv4(*ascii_domain);
        if (!address) return std::unexpected(address.error());
        return Host{*address};
    }
    // 8. Return asciiDomain.
    return Host{std::move(*ascii_domain)};
}

}  // namespace korvel::net
