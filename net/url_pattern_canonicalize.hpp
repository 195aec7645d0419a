/*
 * Normalises pattern text, mostly by parsing it into a throwaway URL and reading the component
 * back; empty input stays empty and rejected input becomes an error.
 */
#pragma once
// The URL Pattern Standard's canonicalization (encoding) callbacks, on our URL parser.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/url_pattern_error.hpp"

namespace korvel::net {

std::expected<std::string, UrlPatternError> canonicalize_protocol(std::string_view value);
std::expected<std::string, UrlPatternError> canonicalize_username(std::string_view value);
std::expected<std::string, UrlPatternError> canonicalize_password(std::string_view value);
std::expected<std::string, UrlPatternError> canonicalize_hostname(std::string_view value);
// Checks characters and lowercases without parsing an address, so a fragment such as "[2001:DB8:"
// passes.
std::expected<std::string, UrlPatternError> canonicalize_ipv6_hostname(std::string_view value);
// Given "https", "443" becomes empty as the default port; without a protocol it stays "443".
std::expected<std::string, UrlPatternError> canonicalize_port(std::string_view port_value,
                                                              std::optional<std::string_view> protocol_value = {});
// Text without a leading slash is parsed behind "/-", which is then cut off, so "foo" gains no
// slash.
std::expected<std::string, UrlPatternError> canonicalize_pathname(std::string_view value);
std::expected<std::string, UrlPatternError> canonicalize_opaque_pathname(std::string_view value);
std::expected<std::string, UrlPatternError> canonicalize_search(std::string_view value);
std::expected<std::string, UrlPatternError> canonicalize_hash(std::string_view value);

}  // namespace korvel::net
