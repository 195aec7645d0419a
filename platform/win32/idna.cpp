/*
 * Converts a UTF-8 domain name to its ASCII form with two calls of IdnToAscii, the first only
 * measuring the result. An empty name gives an empty string without either call.
 */
#include "platform/idna.hpp"

#include <windows.h>

#include <climits>

#include "platform/os_error.hpp"
#include "platform/win32/wide_text.hpp"

namespace korvel::platform {

support::Result<std::string> idna_to_ascii(std::string_view domain, bool use_std3_rules) {
    std::wstring wide = win32::wide_from_utf8(domain);
    if (wide.empty()) return std::string();
    // IdnToAscii takes lengths as int, so the size is bounded before the casts below.
    if (wide.size() > INT_MAX / 4) return support::fail(support::ErrorKind::InvalidInput, "domain name too long");
    // No IDN_ALLOW_UNASSIGNED: unassigned code points are refused, as in UTS #46.
    DWORD flags = use_std3_rules ? IDN_USE_STD3_ASCII_RULES : 0;
    // With an explicit input length no terminating zero is counted: bücher.de gives 16, the length
    // of xn--bcher-kva.de.
    int length = IdnToAscii(flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
    if (length <= 0) return std::unexpected(os_error(static_cast<int>(GetLastError()), "invalid domain name"));
    std::wstring ascii(static_cast<std::size_t>(length), L'\0');
    length = IdnToAscii(flags, wide.data(), static_cast<int>(wide.size()), ascii.data(), length);
    if (length <= 0) return std::unexpected(os_error(static_cast<int>(GetLastError()), "invalid domain name"));
    ascii.resize(static_cast<std::size_t>(length));
    return win32::utf8_from_wide(ascii);
}

}  // namespace korvel::platform
