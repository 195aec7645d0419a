/*
 * Converts pattern strings to part lists and back. Parsing tokenizes strictly, gathers literal
 * text into fixed parts and passes it through the encoding callback; the first error ends the
 * parse and is returned. Generation walks the list, adding braces where neighbouring parts would
 * otherwise be read differently. Use the same options both ways, since a segment wildcard's regexp
 * is rebuilt from the delimiter.
 */
#pragma once
// Parsing a pattern string into a part list, and turning a part list back into a pattern string.
// https://urlpattern.spec.whatwg.org/#parsing-patterns

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url_pattern_error.hpp"

namespace korvel::net {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
    // A handwritten group equal to a wildcard's regexp is stored as that wildcard, so (.*) becomes
    // FullWildcard.
    PartType type = PartType::FixedText;
    // Encoded text for FixedText, regexp source without its outer parentheses for Regexp, and
    // empty for both wildcards.
    std::string value;
    PartModifier modifier = PartModifier::None;
    // Empty for fixed text. Unnamed groups are numbered from "0", and generation recognises them
    // by the leading digit.
    std::string name;
    // With pathname options, "/a/:id" yields fixed text "/a", then a part named "id" with prefix
    // "/".
    std::string prefix;
    // Parsing fills this only from text after the matcher inside braces.
    std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options: delimiter and prefix are one ASCII code point or empty.
struct PatternOptions {
    std::string delimiter_code_point;
    // When empty, a character before an unbraced group stays in the fixed text.
    std::string prefix_code_point;
    bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options
inline PatternOptions default_options() { return {}; }
// https://urlpattern.spec.whatwg.org/#hostname-options
inline PatternOptions hostname_options() { return {".", "", false}; }
// https://urlpattern.spec.whatwg.org/#pathname-options
inline PatternOptions pathname_options() { return {"/", "/", false}; }

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = std::function<std::expected<std::string, UrlPatternError>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view full_wildcard_regexp_value = ".*";

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(std::string_view input,
                                                                        const PatternOptions& options,
                                                                        const EncodingCallback& encoding_callback);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& part_list, const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view modifier_to_string(PartModifier modifier);

}  // namespace korvel::net
