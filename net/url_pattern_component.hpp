#pragma once
// One compiled component of a URL pattern (protocol, hostname, pathname, ...).
// https://urlpattern.spec.whatwg.org/#component

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/url_pattern_error.hpp"
#include "net/url_pattern_matcher.hpp"
#include "net/url_pattern_parser.hpp"

namespace korvel::net {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct UrlPatternComponentResult {
    std::string input;
    // In group order; a group that took no part in the match has no value (undefined).
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;

    friend bool operator==(const UrlPatternComponentResult&, const UrlPatternComponentResult&) = default;
};

// The message for patterns we do not compile: custom regular expressions need an ECMAScript
// regular-expression engine, which we do not carry.
inline constexpr std::string_view regexp_groups_unsupported = "regular expression groups are not supported";

class UrlPatternComponent {
public:
    // https://urlpattern.spec.whatwg.org/#compile-a-component
    static std::expected<UrlPatternComponent, UrlPatternError> compile(std::string_view input,
                                                                       const EncodingCallback& encoding_callback,
                                                                       const PatternOptions& options);

    const std::string& pattern_string() const { return pattern_string_; }
    const std::vector<std::string>& group_name_list() const { return group_name_list_; }

    // RegExpBuiltinExec of the component's regular expression, and
    // https://urlpattern.spec.whatwg.org/#create-a-component-match-result
    std::optional<UrlPatternComponentResult> exec(std::string_view input) const;
    bool matches(std::string_view input) const;

private:
    std::string pattern_string_;
    std::vector<std::string> group_name_list_;
    PartListMatcher matcher_;
};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const UrlPatternComponent& protocol_component);

}  // namespace korvel::net
