#pragma once
// Page-sent text that an answer or a log line quotes back: never more than a short prefix,
// so that a page cannot make the shell copy and return what it sent.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::host {

// The longest piece of page-sent text an answer quotes whole.
inline constexpr std::size_t kMaxEchoedText = 128;

// text itself when it is at most kMaxEchoedText bytes; else its first bytes up to that
// length, cut before a UTF-8 sequence that would not fit, followed by "…".
std::string echoed_text(std::string_view text);

}  // namespace korvel::host
