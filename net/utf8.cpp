/*
 * Converts between UTF-8 bytes and code points. One state machine, decode, reads the bytes and
 * reports code points and invalid sequences through callbacks, so decoding, repair and validation
 * agree on what counts as invalid. Encoding goes through append_utf8, which utf8_sanitize also
 * uses to write back what decode emits. There is no shared state: each call works on its own
 * locals and the caller's string.
 */
#include "net/utf8.hpp"
#include "support/ascii.hpp"

#include <cstdint>

namespace korvel::net {

namespace {

// https://encoding.spec.whatwg.org/#utf-8-decoder, calling emit for each code point and
// invalid for each invalid sequence (where the decoder emits U+FFFD).
template <typename Emit, typename Invalid>
void decode(std::string_view input, Emit&& emit, Invalid&& invalid) {
    char32_t code_point = 0;
    int bytes_seen = 0;
    int bytes_needed = 0;
    // Range allowed for the next byte. A lead byte may narrow it for the second byte only; it
    // returns to 0x80..0xBF after that.
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    for (std::size_t i = 0; i < input.size();) {
        auto byte = static_cast<std::uint8_t>(input[i]);
        if (bytes_needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                emit(static_cast<char32_t>(byte));
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // Below 0xA0 the result would fit in two bytes: E0 9F BF would be 0x7FF, an
                // overlong form.
                if (byte == 0xE0) lower = 0xA0;
                // ED A0 80 would be 0xD800, the first surrogate, so the second byte must stop at
                // 0x9F.
                if (byte == 0xED) upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                // F4 90 80 80 would be 0x110000, just past the last code point.
                if (byte == 0xF4) upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                invalid();
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte starts over as the first of a new sequence: do not consume it.
            code_point = 0;
            bytes_needed = bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            invalid();
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            emit(code_point);
            code_point = 0;
            bytes_needed = bytes_seen = 0;
        }
    }
    // Input ended inside a sequence, which counts as one invalid sequence however many of its
    // bytes arrived.
    if (bytes_needed != 0) invalid();
}

template <typename Emit>
void decode(std::string_view input, Emit&& emit) {
    decode(input, emit, [&] { emit(U'\uFFFD'); });
}

}  // namespace

std::u32string utf8_decode(std::string_view input) {
    // Nearly every URL is ASCII: widen the ASCII prefix in one go, decode the rest.
    std::size_t ascii = 0;
    while (ascii < input.size() && static_cast<unsigned char>(input[ascii]) < 0x80) ++ascii;
    std::u32string output(ascii, U'\0');
    for (std::size_t i = 0; i < ascii; ++i) output[i] = static_cast<unsigned char>(input[i]);
    if (ascii == input.size()) return output;
    // Enough for the whole result, since each code point or replacement uses up at least one input
    // byte.
    output.reserve(input.size());
    decode(input.substr(ascii), [&](char32_t c) { output.push_back(c); });
    return output;
}

// Picks the shortest form by range, without checking for surrogates or values above 0x10FFFF. For
// example, 0xE9 becomes C3 A9.
void append_utf8(std::string& output, char32_t c) {
    if (c < 0x80) {
        output.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        output.push_back(static_cast<char>(0xC0 | (c >> 6)));
        output.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        output.push_back(static_cast<char>(0xE0 | (c >> 12)));
        output.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        output.push_back(static_cast<char>(0xF0 | (c >> 18)));
        output.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        output.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8_sanitize(std::string_view input) {
    if (support::is_ascii(input)) return std::string(input);
    std::string output;
    // Only a starting size: a lone invalid byte grows to the three bytes of U+FFFD.
    output.reserve(input.size());
    decode(input, [&](char32_t c) { append_utf8(output, c); });
    return output;
}

bool is_valid_utf8(std::string_view input) {
    if (support::is_ascii(input)) return true;
    bool valid = true;
    decode(input, [](char32_t) {}, [&] { valid = false; });
    return valid;
}

std::string utf8_encode(std::u32string_view code_points) {
    std::string out;
    for (char32_t c : code_points) append_utf8(out, c);
    return out;
}

}  // namespace korvel::net
