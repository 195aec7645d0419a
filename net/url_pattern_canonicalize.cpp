#include "net/url_pattern_canonicalize.hpp"

#include <vector>

#include "net/url.hpp"
#include "support/ascii.hpp"

namespace korvel::net {

namespace {

std::unexpected<UrlPatternError> invalid(std::string_view component, std::string_view value) {
    return std::unexpected(UrlPatternError{"invalid " + std::string(component) + " \"" + std::string(value) + "\""});
}

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
Url create_dummy_url() {
    // 1. Let dummyInput be "https://dummy.invalid/".
    // 2. Return the result of running the basic URL parser on dummyInput.
    auto url = Url::parse("https://dummy.invalid/");
    return url ? *url : Url{};
}

std::string remove_tab_and_newline(std::string_view value) {
    std::string out;
    for (char c : value) {
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
std::expected<std::string, UrlPatternError> canonicalize_protocol(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let parseResult be the result of running the basic URL parser given value followed by
    //    "://dummy.invalid/".
    auto parse_result = Url::parse(std::string(value) + "://dummy.invalid/");
    // 3. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return invalid("protocol", value);
    // 4. Return parseResult's scheme.
    return parse_result->scheme();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
std::expected<std::string, UrlPatternError> canonicalize_username(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    Url dummy_url = create_dummy_url();
    // 3. Set the username given dummyURL and value.
    dummy_url.set_username(value);
    // 4. Return dummyURL's username.
    return dummy_url.username();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
std::expected<std::string, UrlPatternError> canonicalize_password(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    Url dummy_url = create_dummy_url();
    // 3. Set the password given dummyURL and value.
    dummy_url.set_password(value);
    // 4. Return dummyURL's password.
    return dummy_url.password();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
std::expected<std::string, UrlPatternError> canonicalize_hostname(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    Url dummy_url = create_dummy_url();
    // 3. Let parseResult be the result of running the basic URL parser given value with dummyURL as url
    //    and hostname state as state override.
    auto parse_result = Url::basic_parse(value, nullptr, dummy_url, UrlState::Hostname);
    // 4. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return invalid("hostname", value);
    // 5. Return dummyURL's host, serialized, or empty string if it is null.
    return dummy_url.host() ? dummy_url.host()->serialize() : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
std::expected<std::string, UrlPatternError> canonicalize_ipv6_hostname(std::string_view value) {
    // 1. Let result be the empty string.
    std::string result;
    // 2. For each code point in value interpreted as a list of code points:
    for (char c : value) {
        // 1. If all of the following are true: code point is not an ASCII hex digit; code point is not
        //    U+005B ([); code point is not U+005D (]); code point is not U+003A (:); then throw a TypeError.
        if (!support::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
        // 2. Append the result of running ASCII lowercase given code point to the end of result.
        result += support::ascii_lower(c);
    }
    // 3. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
std::expected<std::string, UrlPatternError> canonicalize_port(std::string_view port_value,
                                                              std::optional<std::string_view> protocol_value) {
    // 1. If portValue is the empty string, return portValue.
    if (port_value.empty()) return std::string();
    // 2. Let dummyURL be the result of creating a dummy URL.
    //    Without a protocol we start from a URL with no scheme instead, so that no default port is
    //    dropped: "443" stays "443" in a pattern whose protocol is, say, http.
    Url dummy_url;
    dummy_url.set_path_record(std::vector<std::string>{});
    // 3. If protocolValue was given, then set dummyURL's scheme to protocolValue.
    if (protocol_value) dummy_url.set_scheme_record(std::string(*protocol_value));
    // A port of no digits at all is an error, not an absent port ("invalid80" is refused).
    std::string stripped = remove_tab_and_newline(port_value);
    if (stripped.empty() || stripped.front() < '0' || stripped.front() > '9') return invalid("port", port_value);
    // 4. Let parseResult be the result of running basic URL parser given portValue with dummyURL as url
    //    and port state as state override.
    auto parse_result = Url::basic_parse(port_value, nullptr, dummy_url, UrlState::Port);
    // 5. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return invalid("port", port_value);
    // 6. Return dummyURL's port, serialized, or empty string if it is null.
    return dummy_url.port() ? std::to_string(*dummy_url.port()) : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
std::expected<std::string, UrlPatternError> canonicalize_pathname(std::string_view value) {
    // 1. If value is the empty string, then return value.
    if (value.empty()) return std::string();
    // 2. Let leading slash be true if the first code point in value is U+002F (/) and otherwise false.
    bool leading_slash = value.front() == '/';
    // 3. Let modified value be "/-" if leading slash is false and otherwise the empty string.
    // 4. Append value to the end of modified value.
    std::string modified_value = leading_slash ? std::string() : std::string("/-");
    modified_value += value;
    // 5. Let dummyURL be the result of creating a dummy URL.
    Url dummy_url = create_dummy_url();
    // 6. Empty dummyURL's path.
    dummy_url.set_path_record(std::vector<std::string>{});
    // 7. Let parseResult be the result of running basic URL parser given modified value with dummyURL as
    //    url and path start state as state override.
    auto parse_result = Url::basic_parse(modified_value, nullptr, dummy_url, UrlState::PathStart);
    // 8. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return invalid("pathname", value);
    // 9. Let result be the result of URL path serializing dummyURL.
    std::string result = dummy_url.serialize_path();
    // 10. If leading slash is false, then set result to the code point substring from 2 to the end of
    //     the string within result.
    if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
    // 11. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
std::expected<std::string, UrlPatternError> canonicalize_opaque_pathname(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be a new URL record.
    Url dummy_url;
    // 3. Set dummyURL's path to the empty string.
    dummy_url.set_path_record(std::string());
    // 4. Let parseResult be the result of running URL parsing given value with dummyURL as url and
    //    opaque path state as state override.
    auto parse_result = Url::basic_parse(value, nullptr, dummy_url, UrlState::OpaquePath);
    // 5. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return invalid("pathname", value);
    // 6. Return the result of URL path serializing dummyURL.
    return dummy_url.serialize_path();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
std::expected<std::string, UrlPatternError> canonicalize_search(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be a new URL record.
    Url dummy_url;
    // 3. Set dummyURL's query to the empty string.
    dummy_url.set_query_record(std::string());
    // 4. Let parseResult be the result of running basic URL parser given value with dummyURL as url and
    //    query state as state override.
    auto parse_result = Url::basic_parse(value, nullptr, dummy_url, UrlState::Query);
    // 5. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return invalid("search", value);
    // 6. Return dummyURL's query.
    return dummy_url.query().value_or(std::string());
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
std::expected<std::string, UrlPatternError> canonicalize_hash(std::string_view value) {
    // 1. If value is the empty string, return value.
    if (value.empty()) return std::string();
    // 2. Let dummyURL be a new URL record.
    Url dummy_url;
    // 3. Set dummyURL's fragment to the empty string.
    dummy_url.set_fragment_record(std::string());
    // 4. Let parseResult be the result of running basic URL parser given value with dummyURL as url and
    //    fragment state as state override.
    auto parse_result = Url::basic_parse(value, nullptr, dummy_url, UrlState::Fragment);
    // 5. If parseResult is failure, then throw a TypeError.
    if (!parse_result) return invalid("hash", value);
    // 6. Return dummyURL's fragment.
    return dummy_url.fragment().value_or(std::string());
}

}  // namespace korvel::net
