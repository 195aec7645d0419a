#include "net/uts46.hpp"

#include <cstdint>
#include <optional>

#include "net/utf8.hpp"
#include "platform/idna.hpp"
#include "support/ascii.hpp"

namespace korvel::net {

namespace {

// https://www.rfc-editor.org/rfc/rfc3492#section-6.2 (Punycode decoding); nullopt when the
// input is not valid Punycode.
std::optional<std::u32string> punycode_decode(std::string_view input) {
    constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
    constexpr std::uint32_t max = 0x7FFFFFFF;
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / damp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((base - tmin) * tmax) / 2) {
            delta /= base - tmin;
            k += base;
        }
        return k + (base - tmin + 1) * delta / (delta + skew);
    };
    std::u32string output;
    std::size_t in = 0;
    if (auto dash = input.rfind('-'); dash != std::string_view::npos) {
        for (char c : input.substr(0, dash)) output.push_back(static_cast<unsigned char>(c));
        in = dash + 1;
    }
    std::uint32_t n = 128, i = 0, bias = 72;
    while (in < input.size()) {
        std::uint32_t old_i = i, w = 1;
        for (std::uint32_t k = base;; k += base) {
            if (in >= input.size()) return std::nullopt;
            char c = input[in++];
            std::uint32_t digit = c >= '0' && c <= '9'   ? static_cast<std::uint32_t>(c - '0' + 26)
                                  : c >= 'a' && c <= 'z' ? static_cast<std::uint32_t>(c - 'a')
                                  : c >= 'A' && c <= 'Z' ? static_cast<std::uint32_t>(c - 'A')
                                                         : base;
            if (digit >= base || digit > (max - i) / w) return std::nullopt;
            i += digit * w;
            std::uint32_t t = k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
            if (digit < t) break;
            if (w > max / (base - t)) return std::nullopt;
            w *= base - t;
        }
        auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - old_i, points, old_i == 0);
        if (i / points > max - n) return std::nullopt;
        n += i / points;
        i %= points;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return output;
}

// The system passes labels already in Punycode through unchecked; UTS #46 decodes them and
// validates the result. A label passes when it decodes to non-ASCII text whose own ASCII form,
// by the same mapping, is the label again.
bool punycode_labels_valid(std::string_view domain, bool be_strict) {
    while (true) {
        auto dot = domain.find('.');
        std::string_view label = domain.substr(0, dot);
        if (support::is_ascii(label) && label.size() >= 4) {
            std::string lower = support::ascii_lowercase(label);
            if (lower.starts_with("xn--")) {
                auto decoded = punycode_decode(std::string_view(lower).substr(4));
                if (!decoded) return false;
                std::string text;
                for (char32_t c : *decoded) append_utf8(text, c);
                if (support::is_ascii(text)) return false;
                auto again = platform::idna_to_ascii(text, be_strict);
                if (!again || support::ascii_lowercase(*again) != lower) return false;
            }
        }
        if (dot == std::string_view::npos) return true;
        domain.remove_prefix(dot + 1);
    }
}

}  // namespace

// The system checks bidi and joiners and refuses unassigned code points; it always checks
// hyphens and lengths, so a lenient caller gets failures for a few domains that ICU, told not
// to check them, accepts.
std::expected<std::string, UrlError> uts46_to_ascii(std::string_view domain, bool be_strict) {
    auto ascii = platform::idna_to_ascii(domain, be_strict);
    if (!ascii || !punycode_labels_valid(domain, be_strict))
        return std::unexpected(UrlError{"invalid international domain name"});
    return support::ascii_lowercase(*ascii);
}

}  // namespace korvel::net
