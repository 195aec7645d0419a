#pragma once
// UTF-8 and the UTF-16 of the Win32 wide-character API.

#include <string>
#include <string_view>

namespace korvel::platform::win32 {

// Each ill-formed UTF-16 unit (a lone surrogate) becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);
// Each invalid UTF-8 sequence becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

}  // namespace korvel::platform::win32
