#pragma once
// URL patterns of the WHATWG URL Pattern Standard: compile "https://*.example.com/:id" once, then
// test or exec URLs against it. https://urlpattern.spec.whatwg.org/
//
// Patterns may use fixed text, "*" wildcards, named groups (":name"), "{...}" groups and the ?, *, +
// modifiers. Custom regular-expression groups ("(\\d+)") are refused at compile time with
// "regular expression groups are not supported"; "(.*)" and the segment wildcard's own
// expression are not custom and are accepted.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/url.hpp"
#include "net/url_pattern_component.hpp"
#include "net/url_pattern_constructor_string.hpp"
#include "net/url_pattern_error.hpp"

namespace korvel::net {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct UrlPatternOptions {
    bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult (without the echo of the inputs)
struct UrlPatternResult {
    UrlPatternComponentResult protocol;
    UrlPatternComponentResult username;
    UrlPatternComponentResult password;
    UrlPatternComponentResult hostname;
    UrlPatternComponentResult port;
    UrlPatternComponentResult pathname;
    UrlPatternComponentResult search;
    UrlPatternComponentResult hash;
};

// The type argument of https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
enum class UrlPatternInitType { Pattern, Url };

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit; defaults holds the standard's
// protocol ... hash arguments (base_url is ignored).
std::expected<UrlPatternInit, UrlPatternError> process_url_pattern_init(const UrlPatternInit& init,
                                                                        UrlPatternInitType type,
                                                                        const UrlPatternInit& defaults);

class UrlPattern {
public:
    // new URLPattern(input, baseURL, options) with a constructor string.
    static std::expected<UrlPattern, UrlPatternError> compile(std::string_view constructor_string,
                                                              std::optional<std::string_view> base_url = {},
                                                              UrlPatternOptions options = {});
    // new URLPattern(init, options).
    static std::expected<UrlPattern, UrlPatternError> compile(const UrlPatternInit& init,
                                                              UrlPatternOptions options = {});

    // https://urlpattern.spec.whatwg.org/#url-pattern-match; nullopt is "no match", which includes
    // inputs that are not URLs.
    std::optional<UrlPatternResult> exec(const Url& url) const;
    std::optional<UrlPatternResult> exec(std::string_view input, std::optional<std::string_view> base_url = {}) const;
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

    bool test(const Url& url) const { return exec(url).has_value(); }
    bool test(std::string_view input, std::optional<std::string_view> base_url = {}) const {
        return exec(input, base_url).has_value();
    }
    bool test(const UrlPatternInit& input) const { return exec(input).has_value(); }

    // The components' pattern strings, as the standard's getters give them.
    const std::string& protocol() const { return protocol_.pattern_string(); }
    const std::string& username() const { return username_.pattern_string(); }
    const std::string& password() const { return password_.pattern_string(); }
    const std::string& hostname() const { return hostname_.pattern_string(); }
    const std::string& port() const { return port_.pattern_string(); }
    const std::string& pathname() const { return pathname_.pattern_string(); }
    const std::string& search() const { return search_.pattern_string(); }
    const std::string& hash() const { return hash_.pattern_string(); }

private:
    UrlPattern() = default;
    static std::expected<UrlPattern, UrlPatternError> initialize(UrlPatternInit init, UrlPatternOptions options);
    std::optional<UrlPatternResult> match_components(const UrlPatternInit& values) const;

    UrlPatternComponent protocol_;
    UrlPatternComponent username_;
    UrlPatternComponent password_;
    UrlPatternComponent hostname_;
    UrlPatternComponent port_;
    UrlPatternComponent pathname_;
    UrlPatternComponent search_;
    UrlPatternComponent hash_;
};

// The pattern for an allowed remote address in the shell's permission table. A component the
// string leaves out is "*", and so are a query or fragment it leaves empty and a path that is
// missing, empty or "/": "http://127.0.0.1:18181" allows every page of that origin.
std::expected<UrlPattern, UrlPatternError> compile_remote_address_pattern(std::string_view pattern);

}  // namespace korvel::net
