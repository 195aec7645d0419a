#pragma once
// Domain to ASCII of the URL Standard.

#include <expected>
#include <string>
#include <string_view>

#include "net/url_error.hpp"

namespace korvel::net {

// https://url.spec.whatwg.org/#concept-domain-to-ascii
// domain is UTF-8 (already percent-decoded); the result is ASCII, lower case.
std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace korvel::net
