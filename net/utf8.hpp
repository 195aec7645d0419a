#pragma once
// UTF-8 decoding and encoding as the WHATWG Encoding Standard does it: invalid input becomes
// U+FFFD, never an error, so the URL parser sees the same code points a browser would.
// https://encoding.spec.whatwg.org/#utf-8-decoder

#include <string>
#include <string_view>

namespace korvel::net {

// UTF-8 decode without BOM (a leading BOM is kept, as the URL Standard asks).
std::u32string utf8_decode(std::string_view input);

// Appends the UTF-8 encoding of c.
void append_utf8(std::string& output, char32_t c);

// The UTF-8 encoding of a run of code points.
std::string utf8_encode(std::u32string_view code_points);

// Replaces each invalid sequence in input by one U+FFFD, as the decoder does (a sequence cut
// short counts once, a byte that starts none counts alone); valid input comes back unchanged.
// The one lossy UTF-8 repair of the shell: received hand-off texts, backend answers, paths and
// installer arguments all go through it.
std::string utf8_sanitize(std::string_view input);

// Whether input is valid UTF-8 (no sequence the decoder would replace).
bool is_valid_utf8(std::string_view input);

}  // namespace korvel::net
