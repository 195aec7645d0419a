#pragma once
// The URL record of the WHATWG URL Standard, its parser and serializer.
// https://url.spec.whatwg.org/

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/host.hpp"
#include "net/percent_encoding.hpp"
#include "net/url_error.hpp"

namespace korvel::net {

// https://url.spec.whatwg.org/#scheme-state and the states after it; the state override
// of the basic URL parser is one of these.
enum class UrlState {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// https://url.spec.whatwg.org/#concept-url-path: a list of segments, or an opaque string.
// A default-constructed path is the empty list.
using UrlPath = std::variant<std::vector<std::string>, std::string>;

enum class ExcludeFragment { No, Yes };

// https://url.spec.whatwg.org/#concept-url
class Url {
public:
    // A URL record with every field at its initial value (the standard's "new URL").
    Url() = default;

    // https://url.spec.whatwg.org/#concept-url-parser
    static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

    // https://url.spec.whatwg.org/#concept-basic-url-parser with a given url and state override:
    // modifies url in place. Returns failure, or success (the standard's "return" with no value
    // also counts as success, e.g. when a scheme override would change whether url is special:
    // url is then left as it was).
    static std::expected<void, UrlError> basic_parse(std::string_view input, const Url* base, Url& url,
                                                     UrlState state_override);

    // https://url.spec.whatwg.org/#concept-url-serializer
    std::string serialize(ExcludeFragment exclude_fragment = ExcludeFragment::No) const;
    std::string href() const { return serialize(); }
    // https://url.spec.whatwg.org/#ascii-serialization-of-an-origin ("null" for an opaque origin)
    std::string origin() const;

    // The record's credentials; the getters of the URL interface are in url_interface.hpp.
    std::string username() const { return username_; }
    std::string password() const { return password_; }
    // https://url.spec.whatwg.org/#dom-url-hostname: the host serialized, or empty.
    std::string hostname() const;

    // https://url.spec.whatwg.org/#set-the-username / #set-the-password (no checks)
    void set_username(std::string_view value);
    void set_password(std::string_view value);

    bool is_special() const;
    bool has_opaque_path() const { return std::holds_alternative<std::string>(path_); }
    bool includes_credentials() const { return !username_.empty() || !password_.empty(); }
    bool cannot_have_username_password_port() const;

    // Record fields.
    const std::string& scheme() const { return scheme_; }
    const std::optional<Host>& host() const { return host_; }
    std::optional<std::uint16_t> port() const { return port_; }
    const UrlPath& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // Direct record writes, for callers that build a dummy URL before running the basic
    // URL parser with a state override (URL Pattern's canonicalizers do).
    void set_scheme_record(std::string scheme) { scheme_ = std::move(scheme); }
    void set_host_record(std::optional<Host> host) { host_ = std::move(host); }
    void set_port_record(std::optional<std::uint16_t> port) { port_ = port; }
    void set_path_record(UrlPath path) { path_ = std::move(path); }
    void set_query_record(std::optional<std::string> query) { query_ = std::move(query); }
    void set_fragment_record(std::optional<std::string> fragment) { fragment_ = std::move(fragment); }

    // https://url.spec.whatwg.org/#url-path-serializer
    std::string serialize_path() const;
    // https://url.spec.whatwg.org/#shorten-a-urls-path
    void shorten_path();

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend class UrlParser;

    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<Host> host_;
    std::optional<std::uint16_t> port_;
    UrlPath path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// https://url.spec.whatwg.org/#special-scheme
bool is_special_scheme(std::string_view scheme);
// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace korvel::net
