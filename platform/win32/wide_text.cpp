/*
 * Converts between UTF-16 and UTF-8 one code point at a time, putting U+FFFD in place of
 * ill-formed input, so neither direction reports an error. Each decoder validates its input and
 * hands a code point to the matching append helper. The helpers check nothing themselves: they
 * rely on getting no surrogates and nothing above U+10FFFF.
 */
#include "platform/win32/wide_text.hpp"

#include <cstdint>

namespace korvel::platform::win32 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_wide(std::wstring& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<wchar_t>(c);
    } else {
        // The 20 bits left are split in two halves: U+1F600 leaves 0xF600, which gives D83D and
        // DE00.
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 | (c >> 10));
        out += static_cast<wchar_t>(0xDC00 | (c & 0x3FF));
    }
}

}  // namespace

std::string utf8_from_wide(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t unit = static_cast<char16_t>(wide[i]);
        // A high surrogate counts only with a low one right after it. Otherwise just this unit is
        // replaced and the next is read afresh: D83D 0041 gives U+FFFD and "A".
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
            char32_t low = static_cast<char16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

// Decoding as the WHATWG Encoding Standard's UTF-8 decoder does: a maximal ill-formed
// subsequence gives one U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8) {
    std::wstring out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto byte = static_cast<std::uint8_t>(utf8[i]);
        if (byte < 0x80) {
            out += static_cast<wchar_t>(byte);
            ++i;
            continue;
        }
        int needed = 0;
        char32_t c = 0;
        // The range allowed for the next byte. Some lead bytes narrow it: E0 and F0 to exclude
        // overlong forms, ED to exclude surrogates, F4 to stay within U+10FFFF.
        std::uint8_t lower = 0x80, upper = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            needed = 1;
            c = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            needed = 2;
            c = byte & 0x0F;
            if (byte == 0xE0) lower = 0xA0;
            if (byte == 0xED) upper = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            needed = 3;
            c = byte & 0x07;
            if (byte == 0xF0) lower = 0x90;
            if (byte == 0xF4) upper = 0x8F;
        } else {
            // 80 to C1 and F5 to FF cannot start a sequence, so each such byte is replaced alone.
            append_wide(out, kReplacement);
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        for (int k = 0; k < needed; ++k) {
            if (i >= utf8.size()) {
                complete = false;
                break;
            }
            auto next = static_cast<std::uint8_t>(utf8[i]);
            // The offending byte is not consumed, because it may start the next character: E2 82
            // 41 gives U+FFFD and "A".
            if (next < lower || next > upper) {
                complete = false;
                break;
            }
            // Only the first byte after the lead has a narrowed range.
            lower = 0x80;
            upper = 0xBF;
            c = (c << 6) | (next & 0x3F);
            ++i;
        }
        append_wide(out, complete ? c : kReplacement);
    }
    return out;
}

}  // namespace korvel::platform::win32
