#include "net/url_pattern_component.hpp"

#include <array>

#include "net/utf8.hpp"

namespace korvel::net {

// https://urlpattern.spec.whatwg.org/#compile-a-component
std::expected<UrlPatternComponent, UrlPatternError> UrlPatternComponent::compile(
    std::string_view input, const EncodingCallback& encoding_callback, const PatternOptions& options) {
    // 1. Let part list be the result of running parse a pattern string given input, options, and
    //    encoding callback.
    auto part_list = parse_pattern_string(input, options, encoding_callback);
    if (!part_list) return std::unexpected(part_list.error());
    // 2. Let (regular expression string, name list) be the result of running generate a regular
    //    expression and name list given part list and options.
    // 3.-4. Let flags be "v" (or "vi" with ignore case) and let regular expression be RegExpCreate(
    //    regular expression string, flags); if this throws an exception, throw a TypeError.
    //    We compile the part list to our own matcher instead (see url_pattern_matcher.hpp), which
    //    covers every part list except those with regexp parts.
    UrlPatternComponent component;
    for (const Part& part : *part_list) {
        if (part.type == PartType::Regexp) {
            return std::unexpected(UrlPatternError{std::string(regexp_groups_unsupported)});
        }
        if (part.type != PartType::FixedText) component.group_name_list_.push_back(part.name);
    }
    component.matcher_ = PartListMatcher::build(*part_list, options);
    // 5. Let pattern string be the result of running generate a pattern string given part list and options.
    component.pattern_string_ = generate_pattern_string(*part_list, options);
    // 6.-7. (has regexp groups is always false here.)
    return component;
}

std::optional<UrlPatternComponentResult> UrlPatternComponent::exec(std::string_view input) const {
    std::u32string code_points = utf8_decode(input);
    auto captures = matcher_.match(code_points);
    if (!captures) return std::nullopt;
    // https://urlpattern.spec.whatwg.org/#create-a-component-match-result
    // 1. Let result be a new URLPatternComponentResult.
    UrlPatternComponentResult result;
    // 2. Set result["input"] to input.
    result.input = std::string(input);
    // 3. Let groups be a record<USVString, (USVString or undefined)>.
    // 4. Let index be 1.
    // 5. While index is less than Get(execResult, "length"): let name be component's group name
    //    list[index - 1], let value be Get(execResult, ToString(index)), set groups[name] to value,
    //    and increment index by 1.
    for (std::size_t i = 0; i < group_name_list_.size(); ++i) {
        std::optional<std::string> value;
        if (const auto& range = (*captures)[i]) {
            value = utf8_encode(std::u32string_view(code_points).substr(range->first, range->second - range->first));
        }
        result.groups.emplace_back(group_name_list_[i], std::move(value));
    }
    // 6. Set result["groups"] to groups.
    // 7. Return result.
    return result;
}

bool UrlPatternComponent::matches(std::string_view input) const {
    return matcher_.match(utf8_decode(input)).has_value();
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const UrlPatternComponent& protocol_component) {
    // 1. Let special scheme list be a list populated with all of the special schemes.
    static constexpr std::array<std::string_view, 6> special_scheme_list{"ftp", "file", "http", "https", "ws", "wss"};
    // 2. For each scheme of special scheme list: let test result be RegExpBuiltinExec(protocol
    //    component's regular expression, scheme); if test result is not null, then return true.
    for (std::string_view scheme : special_scheme_list) {
        if (protocol_component.matches(scheme)) return true;
    }
    // 3. Return false.
    return false;
}

}  // namespace korvel::net
