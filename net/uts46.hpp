#pragma once
// Unicode ToASCII (UTS #46) as domain to ASCII runs it: ICU's implementation on Linux, the
// system's own IDNA mapping on Windows (Debian has no ICU for mingw-w64).

#include <expected>
#include <string>
#include <string_view>

#include "net/url_error.hpp"

namespace korvel::net {

// https://www.unicode.org/reports/tr46/#ToASCII with CheckBidi, CheckJoiners and nontransitional
// processing; CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength set to be_strict.
std::expected<std::string, UrlError> uts46_to_ascii(std::string_view domain, bool be_strict);

}  // namespace korvel::net
