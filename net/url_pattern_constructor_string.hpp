/*
 * Declares the call that takes a constructor string apart and the struct of optional strings it
 * fills; a caller gets either that struct or a UrlPatternError through std::expected.
 */
#pragma once
// Splitting a constructor string ("https://*.example.com/:id") into its components.
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/url_pattern_error.hpp"

namespace korvel::net {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit; an absent member is nullopt.
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;

    // Memberwise comparison, so an absent member and one holding an empty string are unequal.
    friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input);

}  // namespace korvel::net
