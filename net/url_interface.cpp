#include "net/url_interface.hpp"

namespace korvel::net::url_interface {

// https://url.spec.whatwg.org/#dom-url-protocol
std::string protocol(const Url& url) { return url.scheme() + ":"; }

// https://url.spec.whatwg.org/#dom-url-host
std::string host(const Url& url) {
    // 1. Let url be this's URL.
    // 2. If url's host is null, then return the empty string.
    if (!url.host()) return {};
    // 3. If url's port is null, return url's host, serialized.
    if (!url.port()) return url.host()->serialize();
    // 4. Return url's host, serialized, followed by U+003A (:) and url's port, serialized.
    return url.host()->serialize() + ":" + std::to_string(*url.port());
}

// https://url.spec.whatwg.org/#dom-url-port
std::string port(const Url& url) {
    // 1. If this's URL's port is null, then return the empty string.
    // 2. Return this's URL's port, serialized.
    return url.port() ? std::to_string(*url.port()) : std::string{};
}

// https://url.spec.whatwg.org/#dom-url-pathname
std::string pathname(const Url& url) { return url.serialize_path(); }

// https://url.spec.whatwg.org/#dom-url-search
std::string search(const Url& url) {
    // 1. If this's URL's query is either null or the empty string, then return the empty string.
    // 2. Return U+003F (?), followed by this's URL's query.
    const auto& query = url.query();
    return query && !query->empty() ? "?" + *query : std::string{};
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string hash(const Url& url) {
    // 1. If this's URL's fragment is either null or the empty string, then return the empty string.
    // 2. Return U+0023 (#), followed by this's URL's fragment.
    const auto& fragment = url.fragment();
    return fragment && !fragment->empty() ? "#" + *fragment : std::string{};
}

// https://url.spec.whatwg.org/#dom-url-href
std::expected<void, UrlError> set_href(Url& url, std::string_view value) {
    // 1. Let parsedURL be the result of running the basic URL parser on the given value.
    // 2. If parsedURL is failure, then throw a TypeError.
    auto parsed = Url::parse(value);
    if (!parsed) return std::unexpected(parsed.error());
    // 3. Set this's URL to parsedURL.
    url = std::move(*parsed);
    return {};
}

// https://url.spec.whatwg.org/#dom-url-protocol
void set_protocol(Url& url, std::string_view value) {
    // Basic URL parse the given value, followed by U+003A (:), with this's URL as url and scheme
    // start state as state override.
    std::string input(value);
    input.push_back(':');
    (void)Url::basic_parse(input, nullptr, url, UrlState::SchemeStart);
}

// https://url.spec.whatwg.org/#dom-url-username
void set_username(Url& url, std::string_view value) {
    // 1. If this's URL cannot have a username/password/port, then return.
    if (url.cannot_have_username_password_port()) return;
    // 2. Set the username given this's URL and the given value.
    url.set_username(value);
}

// https://url.spec.whatwg.org/#dom-url-password
void set_password(Url& url, std::string_view value) {
    // 1. If this's URL cannot have a username/password/port, then return.
    if (url.cannot_have_username_password_port()) return;
    // 2. Set the password given this's URL and the given value.
    url.set_password(value);
}

// https://url.spec.whatwg.org/#dom-url-host
void set_host(Url& url, std::string_view value) {
    // 1. If this's URL has an opaque path, then return.
    if (url.has_opaque_path()) return;
    // 2. Basic URL parse the given value with this's URL as url and host state as state override.
    (void)Url::basic_parse(value, nullptr, url, UrlState::Host);
}

// https://url.spec.whatwg.org/#dom-url-hostname
void set_hostname(Url& url, std::string_view value) {
    // 1. If this's URL has an opaque path, then return.
    if (url.has_opaque_path()) return;
    // 2. Basic URL parse the given value with this's URL as url and hostname state as state override.
    (void)Url::basic_parse(value, nullptr, url, UrlState::Hostname);
}

// https://url.spec.whatwg.org/#dom-url-port
void set_port(Url& url, std::string_view value) {
    // 1. If this's URL cannot have a username/password/port, then return.
    if (url.cannot_have_username_password_port()) return;
    // 2. If the given value is the empty string, then set this's URL's port to null.
    if (value.empty()) {
        url.set_port_record(std::nullopt);
        return;
    }
    // 3. Otherwise, basic URL parse the given value with this's URL as url and port state as state
    //    override.
    (void)Url::basic_parse(value, nullptr, url, UrlState::Port);
}

// https://url.spec.whatwg.org/#dom-url-pathname
void set_pathname(Url& url, std::string_view value) {
    // 1. If this's URL has an opaque path, then return.
    if (url.has_opaque_path()) return;
    // 2. Empty this's URL's path.
    url.set_path_record(std::vector<std::string>{});
    // 3. Basic URL parse the given value with this's URL as url and path start state as state override.
    (void)Url::basic_parse(value, nullptr, url, UrlState::PathStart);
}

// https://url.spec.whatwg.org/#dom-url-search
void set_search(Url& url, std::string_view value) {
    // 1. Let url be this's URL.
    // 2. If the given value is the empty string, then set url's query to null, empty this's query
    //    object's list, and return.
    if (value.empty()) {
        url.set_query_record(std::nullopt);
        return;
    }
    // 3. Let input be the given value with a single leading U+003F (?) removed, if any.
    if (value.front() == '?') value.remove_prefix(1);
    // 4. Set url's query to the empty string.
    url.set_query_record(std::string{});
    // 5. Basic URL parse input with url as url and query state as state override.
    (void)Url::basic_parse(value, nullptr, url, UrlState::Query);
}

// https://url.spec.whatwg.org/#dom-url-hash
void set_hash(Url& url, std::string_view value) {
    // 1. If the given value is the empty string, then set this's URL's fragment to null and return.
    if (value.empty()) {
        url.set_fragment_record(std::nullopt);
        return;
    }
    // 2. Let input be the given value with a single leading U+0023 (#) removed, if any.
    if (value.front() == '#') value.remove_prefix(1);
    // 3. Set this's URL's fragment to the empty string.
    url.set_fragment_record(std::string{});
    // 4. Basic URL parse input with this's URL as url and fragment state as state override.
    (void)Url::basic_parse(value, nullptr, url, UrlState::Fragment);
}

}  // namespace korvel::net::url_interface
