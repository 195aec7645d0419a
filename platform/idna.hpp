#pragma once
// The system's own IDNA mapping of a domain name to ASCII. Only the Windows form exists:
// elsewhere net/ maps domains with ICU.

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace korvel::platform {

// domain is UTF-8; the result is the ASCII form the system gives (Punycode labels, mapped and
// lower-cased). use_std3_rules also refuses ASCII outside letters, digits and the hyphen.
support::Result<std::string> idna_to_ascii(std::string_view domain, bool use_std3_rules);

}  // namespace korvel::platform
