#pragma once
// Percent-encoding and -decoding of the URL Standard.
// https://url.spec.whatwg.org/#percent-encoded-bytes

#include <string>
#include <string_view>

#include "support/ascii.hpp"

namespace korvel::net {

// Each set includes the ones before it, as the standard defines them, except
// Component and FormUrlencoded which build on Userinfo.
enum class PercentEncodeSet {
    C0Control,        // https://url.spec.whatwg.org/#c0-control-percent-encode-set
    Fragment,         // #fragment-percent-encode-set
    Query,            // #query-percent-encode-set
    SpecialQuery,     // #special-query-percent-encode-set
    Path,             // #path-percent-encode-set
    Userinfo,         // #userinfo-percent-encode-set
    Component,        // #component-percent-encode-set
    FormUrlencoded,   // #application-x-www-form-urlencoded-percent-encode-set
};

// https://url.spec.whatwg.org/#percent-encode: appends "%" and the byte as two upper-case
// hex digits.
inline void append_percent_encoded_byte(std::string& output, unsigned char byte) {
    output.push_back('%');
    output.push_back(support::upper_hex_digit(byte >> 4));
    output.push_back(support::upper_hex_digit(byte & 0xF));
}

// Whether the byte/code point c is in the set (code points above U+007E always are).
bool in_percent_encode_set(char32_t c, PercentEncodeSet set);

// https://url.spec.whatwg.org/#string-percent-encode-after-encoding with UTF-8 as the encoding:
// input is UTF-8; invalid sequences become U+FFFD before encoding.
std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set, bool space_as_plus = false);

// https://url.spec.whatwg.org/#percent-decode (bytes in, bytes out)
std::string percent_decode(std::string_view input);

}  // namespace korvel::net
