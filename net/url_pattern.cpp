#include "net/url_pattern.hpp"

#include <array>

#include "net/url_pattern_canonicalize.hpp"
#include "net/url_pattern_parser.hpp"

namespace korvel::net {

namespace {

std::unexpected<UrlPatternError> type_error(std::string message) {
    return std::unexpected(UrlPatternError{std::move(message)});
}

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, UrlPatternInitType type) {
    // 1. Assert: input is not null.
    // 2. If type is not "pattern" return input.
    if (type != UrlPatternInitType::Pattern) return std::string(input);
    // 3. Return the result of escaping a pattern string given input.
    return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_absolute_pathname(std::string_view input, UrlPatternInitType type) {
    // 1. If input is the empty string, then return false.
    if (input.empty()) return false;
    // 2. If input[0] is U+002F (/), then return true.
    if (input[0] == '/') return true;
    // 3. If type is "url", then return false.
    if (type == UrlPatternInitType::Url) return false;
    // 4. If input's code point length is less than 2, then return false.
    if (input.size() < 2) return false;
    // 5. If input[0] is U+005C (\) and input[1] is U+002F (/), then return true.
    if (input[0] == '\\' && input[1] == '/') return true;
    // 6. If input[0] is U+007B ({) and input[1] is U+002F (/), then return true.
    if (input[0] == '{' && input[1] == '/') return true;
    // 7. Return false.
    return false;
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
std::expected<std::string, UrlPatternError> process_protocol_for_init(std::string_view value, UrlPatternInitType type) {
    // 1. Let strippedValue be the given value with a single trailing U+003A (:) removed, if any.
    std::string_view stripped_value = value;
    if (!stripped_value.empty() && stripped_value.back() == ':') stripped_value.remove_suffix(1);
    // 2. If type is "pattern" then return strippedValue.
    if (type == UrlPatternInitType::Pattern) return std::string(stripped_value);
    // 3. Return the result of running canonicalize a protocol given strippedValue.
    return canonicalize_protocol(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init (and #process-password-for-init,
// #process-hostname-for-init): the value itself for a pattern, else canonicalized.
template <typename Canonicalize>
std::expected<std::string, UrlPatternError> process_for_init(std::string_view value, UrlPatternInitType type,
                                                            Canonicalize canonicalize) {
    // 1. If type is "pattern" then return value.
    if (type == UrlPatternInitType::Pattern) return std::string(value);
    // 2. Return the result of running the component's canonicalizer given value.
    return canonicalize(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
std::expected<std::string, UrlPatternError> process_port_for_init(std::string_view port_value,
                                                                  const std::optional<std::string>& protocol_value,
                                                                  UrlPatternInitType type) {
    // 1. If type is "pattern" then return portValue.
    if (type == UrlPatternInitType::Pattern) return std::string(port_value);
    // 2. Return the result of running canonicalize a port given portValue and protocolValue.
    return canonicalize_port(port_value, protocol_value ? std::optional<std::string_view>(*protocol_value)
                                                         : std::nullopt);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
std::expected<std::string, UrlPatternError> process_pathname_for_init(std::string_view pathname_value,
                                                                      const std::optional<std::string>& protocol_value,
                                                                      UrlPatternInitType type) {
    // 1. If type is "pattern" then return pathnameValue.
    if (type == UrlPatternInitType::Pattern) return std::string(pathname_value);
    // 2. If protocolValue is a special scheme or the empty string, then return the result of running
    //    canonicalize a pathname given pathnameValue.
    if (!protocol_value || protocol_value->empty() || is_special_scheme(*protocol_value)) {
        return canonicalize_pathname(pathname_value);
    }
    // 3. Return the result of running canonicalize an opaque pathname given pathnameValue.
    return canonicalize_opaque_pathname(pathname_value);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
std::expected<std::string, UrlPatternError> process_search_for_init(std::string_view value, UrlPatternInitType type) {
    // 1. Let strippedValue be the given value with a single leading U+003F (?) removed, if any.
    std::string_view stripped_value = value;
    if (!stripped_value.empty() && stripped_value.front() == '?') stripped_value.remove_prefix(1);
    // 2. If type is "pattern" then return strippedValue.
    if (type == UrlPatternInitType::Pattern) return std::string(stripped_value);
    // 3. Return the result of running canonicalize a search given strippedValue.
    return canonicalize_search(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
std::expected<std::string, UrlPatternError> process_hash_for_init(std::string_view value, UrlPatternInitType type) {
    // 1. Let strippedValue be the given value with a single leading U+0023 (#) removed, if any.
    std::string_view stripped_value = value;
    if (!stripped_value.empty() && stripped_value.front() == '#') stripped_value.remove_prefix(1);
    // 2. If type is "pattern" then return strippedValue.
    if (type == UrlPatternInitType::Pattern) return std::string(stripped_value);
    // 3. Return the result of running canonicalize a hash given strippedValue.
    return canonicalize_hash(stripped_value);
}

std::string host_string(const Url& url) { return url.host() ? url.host()->serialize() : std::string(); }

std::string port_string(const Url& url) { return url.port() ? std::to_string(*url.port()) : std::string(); }

UrlPatternInit components_of(const Url& url) {
    // https://urlpattern.spec.whatwg.org/#url-pattern-match, step 5.5-5.12
    UrlPatternInit values;
    values.protocol = url.scheme();
    values.username = url.username();
    values.password = url.password();
    values.hostname = host_string(url);
    values.port = port_string(url);
    values.pathname = url.serialize_path();
    values.search = url.query().value_or(std::string());
    values.hash = url.fragment().value_or(std::string());
    return values;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
std::expected<UrlPatternInit, UrlPatternError> process_url_pattern_init(const UrlPatternInit& init,
                                                                        UrlPatternInitType type,
                                                                        const UrlPatternInit& defaults) {
    // 1. Let result be the result of creating a new URLPatternInit.
    // 2.-9. If protocol (username, ..., hash) is not null, set result[...] to it.
    UrlPatternInit result = defaults;
    result.base_url.reset();
    // 10. Let baseURL be null.
    std::optional<Url> base_url;
    // 11. If init["baseURL"] exists:
    if (init.base_url) {
        // 1. Set baseURL to the result of running the basic URL parser on init["baseURL"].
        auto parsed = Url::parse(*init.base_url);
        // 2. If baseURL is failure, then throw a TypeError.
        if (!parsed) return type_error("invalid base URL \"" + *init.base_url + "\"");
        base_url = std::move(*parsed);
        // 3. If init["protocol"] does not exist, then set result["protocol"] to the result of processing a
        //    base URL string given baseURL's scheme and type.
        if (!init.protocol) result.protocol = process_base_url_string(base_url->scheme(), type);
        // 4. If type is not "pattern" and init contains none of "protocol", "hostname", "port" and
        //    "username", then set result["username"] to the result of processing a base URL string given
        //    baseURL's username and type.
        if (type != UrlPatternInitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
            result.username = process_base_url_string(base_url->username(), type);
        }
        // 5. If type is not "pattern" and init contains none of "protocol", "hostname", "port", "username"
        //    and "password", then set result["password"] to the result of processing a base URL string
        //    given baseURL's password and type.
        if (type != UrlPatternInitType::Pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password) {
            result.password = process_base_url_string(base_url->password(), type);
        }
        // 6. If init contains neither "protocol" nor "hostname": let baseHost be the serialization of
        //    baseURL's host, or the empty string if it is null; set result["hostname"] to the result of
        //    processing a base URL string given baseHost and type.
        if (!init.protocol && !init.hostname) {
            result.hostname = process_base_url_string(host_string(*base_url), type);
        }
        // 7. If init contains none of "protocol", "hostname", and "port": set result["port"] to the empty
        //    string if baseURL's port is null, otherwise to baseURL's port, serialized.
        if (!init.protocol && !init.hostname && !init.port) result.port = port_string(*base_url);
        // 8. If init contains none of "protocol", "hostname", "port", and "pathname", then set
        //    result["pathname"] to the result of processing a base URL string given the result of URL path
        //    serializing baseURL and type.
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = process_base_url_string(base_url->serialize_path(), type);
        }
        // 9. If init contains none of "protocol", "hostname", "port", "pathname", and "search": let
        //    baseQuery be baseURL's query, or the empty string if it is null; set result["search"] to the
        //    result of processing a base URL string given baseQuery and type.
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = process_base_url_string(base_url->query().value_or(std::string()), type);
        }
        // 10. If init contains none of "protocol", "hostname", "port", "pathname", "search", and "hash":
        //     let baseFragment be baseURL's fragment, or the empty string if it is null; set result["hash"]
        //     to the result of processing a base URL string given baseFragment and type.
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
            result.hash = process_base_url_string(base_url->fragment().value_or(std::string()), type);
        }
    }
    // 12. If init["protocol"] exists, then set result["protocol"] to the result of process protocol for
    //     init given init["protocol"] and type.
    if (init.protocol) {
        auto value = process_protocol_for_init(*init.protocol, type);
        if (!value) return std::unexpected(value.error());
        result.protocol = std::move(*value);
    }
    // 13. If init["username"] exists, then set result["username"] to the result of process username for
    //     init given init["username"] and type.
    if (init.username) {
        auto value = process_for_init(*init.username, type, canonicalize_username);
        if (!value) return std::unexpected(value.error());
        result.username = std::move(*value);
    }
    // 14. If init["password"] exists, ... process password for init ...
    if (init.password) {
        auto value = process_for_init(*init.password, type, canonicalize_password);
        if (!value) return std::unexpected(value.error());
        result.password = std::move(*value);
    }
    // 15. If init["hostname"] exists, ... process hostname for init ...
    if (init.hostname) {
        auto value = process_for_init(*init.hostname, type, canonicalize_hostname);
        if (!value) return std::unexpected(value.error());
        result.hostname = std::move(*value);
    }
    // 16. If init["port"] exists, then set result["port"] to the result of process port for init given
    //     init["port"], result["protocol"], and type.
    if (init.port) {
        auto value = process_port_for_init(*init.port, result.protocol, type);
        if (!value) return std::unexpected(value.error());
        result.port = std::move(*value);
    }
    // 17. If init["pathname"] exists:
    if (init.pathname) {
        // 1. Set result["pathname"] to init["pathname"].
        result.pathname = *init.pathname;
        // 2. If the following are all true: baseURL is not null; baseURL does not have an opaque path; the
        //    result of running is an absolute pathname given result["pathname"] and type is false; then:
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(*result.pathname, type)) {
            // 1. Let baseURLPath be the result of running process a base URL string given the result of
            //    URL path serializing baseURL and type.
            std::string base_url_path = process_base_url_string(base_url->serialize_path(), type);
            // 2. Let slash index be the index of the last U+002F (/) code point found in baseURLPath,
            //    interpreted as a sequence of code points, or null if there are no instances.
            std::size_t slash_index = base_url_path.rfind('/');
            // 3. If slash index is not null: let new pathname be the code point substring from 0 to slash
            //    index + 1 within baseURLPath, append result["pathname"] to it, and set result["pathname"]
            //    to new pathname.
            if (slash_index != std::string::npos) {
                std::string new_pathname = base_url_path.substr(0, slash_index + 1);
                new_pathname += *result.pathname;
                result.pathname = std::move(new_pathname);
            }
        }
        // 3. Set result["pathname"] to the result of process pathname for init given result["pathname"],
        //    result["protocol"], and type.
        auto value = process_pathname_for_init(*result.pathname, result.protocol, type);
        if (!value) return std::unexpected(value.error());
        result.pathname = std::move(*value);
    }
    // 18. If init["search"] exists then set result["search"] to the result of process search for init
    //     given init["search"] and type.
    if (init.search) {
        auto value = process_search_for_init(*init.search, type);
        if (!value) return std::unexpected(value.error());
        result.search = std::move(*value);
    }
    // 19. If init["hash"] exists then set result["hash"] to the result of process hash for init given
    //     init["hash"] and type.
    if (init.hash) {
        auto value = process_hash_for_init(*init.hash, type);
        if (!value) return std::unexpected(value.error());
        result.hash = std::move(*value);
    }
    // 20. Return result.
    return result;
}

// https://urlpattern.spec.whatwg.org/#urlpattern-initialize, steps 1-2 for a constructor string.
std::expected<UrlPattern, UrlPatternError> UrlPattern::compile(std::string_view constructor_string,
                                                               std::optional<std::string_view> base_url,
                                                               UrlPatternOptions options) {
    // 2.1. Set init to the result of running parse a constructor string given input.
    auto init = parse_constructor_string(constructor_string);
    if (!init) return std::unexpected(init.error());
    // 2.2. If baseURL is null and init["protocol"] does not exist, then throw a TypeError.
    if (!base_url && !init->protocol) {
        return type_error("relative pattern \"" + std::string(constructor_string) + "\" without a base URL");
    }
    // 2.3. If baseURL is not null, set init["baseURL"] to baseURL.
    if (base_url) init->base_url = std::string(*base_url);
    return initialize(std::move(*init), options);
}

// https://urlpattern.spec.whatwg.org/#urlpattern-initialize, step 3 for an init dictionary (a baseURL
// argument beside a dictionary is a TypeError there; this overload has none).
std::expected<UrlPattern, UrlPatternError> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
    return initialize(init, options);
}

// https://urlpattern.spec.whatwg.org/#urlpattern-initialize
std::expected<UrlPattern, UrlPatternError> UrlPattern::initialize(UrlPatternInit init, UrlPatternOptions options) {
    // 4. Let processedInit be the result of process a URLPatternInit given init, "pattern", null, null,
    //    null, null, null, null, null, and null.
    auto processed = process_url_pattern_init(init, UrlPatternInitType::Pattern, UrlPatternInit{});
    if (!processed) return std::unexpected(processed.error());
    UrlPatternInit& processed_init = *processed;
    // 5. For each componentName of « "protocol", "username", "password", "hostname", "port", "pathname",
    //    "search", "hash" »: if processedInit[componentName] does not exist, then set it to "*".
    for (auto* member : {&processed_init.protocol, &processed_init.username, &processed_init.password,
                         &processed_init.hostname, &processed_init.port, &processed_init.pathname,
                         &processed_init.search, &processed_init.hash}) {
        if (!*member) *member = "*";
    }
    // 6. If processedInit["protocol"] is a special scheme and processedInit["port"] is a string which
    //    represents its corresponding default port in radix-10 using ASCII digits then set
    //    processedInit["port"] to the empty string.
    if (is_special_scheme(*processed_init.protocol)) {
        auto port = default_port(*processed_init.protocol);
        if (port && *processed_init.port == std::to_string(*port)) processed_init.port = "";
    }
    // 7. (options is read below.)
    UrlPattern pattern;
    auto compile_into = [](UrlPatternComponent& component, const std::string& input,
                           const EncodingCallback& callback, const PatternOptions& component_options)
        -> std::expected<void, UrlPatternError> {
        auto compiled = UrlPatternComponent::compile(input, callback, component_options);
        if (!compiled) return std::unexpected(compiled.error());
        component = std::move(*compiled);
        return {};
    };
    // 8. Set urlPattern's protocol component to the result of compiling a component given
    //    processedInit["protocol"], canonicalize a protocol, and default options.
    if (auto r = compile_into(pattern.protocol_, *processed_init.protocol, canonicalize_protocol, default_options());
        !r) {
        return std::unexpected(r.error());
    }
    // 9. Set urlPattern's username component ... canonicalize a username, and default options.
    if (auto r = compile_into(pattern.username_, *processed_init.username, canonicalize_username, default_options());
        !r) {
        return std::unexpected(r.error());
    }
    // 10. Set urlPattern's password component ... canonicalize a password, and default options.
    if (auto r = compile_into(pattern.password_, *processed_init.password, canonicalize_password, default_options());
        !r) {
        return std::unexpected(r.error());
    }
    // 11. If the result running hostname pattern is an IPv6 address given processedInit["hostname"] is
    //     true, then compile the hostname with canonicalize an IPv6 hostname and hostname options;
    //     otherwise with canonicalize a hostname and hostname options.
    const std::string& hostname = *processed_init.hostname;
    bool ipv6 = hostname.size() >= 2 &&
                (hostname[0] == '[' || ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '['));
    if (auto r = compile_into(pattern.hostname_, hostname,
                              ipv6 ? EncodingCallback(canonicalize_ipv6_hostname) : EncodingCallback(canonicalize_hostname),
                              hostname_options());
        !r) {
        return std::unexpected(r.error());
    }
    // 12. Set urlPattern's port component ... canonicalize a port, and default options.
    if (auto r = compile_into(
            pattern.port_, *processed_init.port, [](std::string_view value) { return canonicalize_port(value); },
            default_options());
        !r) {
        return std::unexpected(r.error());
    }
    // 13. Let compileOptions be a copy of the default options with the ignore case property set to
    //     options["ignoreCase"].
    PatternOptions compile_options = default_options();
    compile_options.ignore_case = options.ignore_case;
    // 14. If the result of running protocol component matches a special scheme given urlPattern's protocol
    //     component is true, then: let pathCompileOptions be a copy of the pathname options with the ignore
    //     case property set to options["ignoreCase"], and compile the pathname with canonicalize a pathname
    //     and pathCompileOptions.
    // 15. Otherwise compile it with canonicalize an opaque pathname and compileOptions.
    if (protocol_component_matches_special_scheme(pattern.protocol_)) {
        PatternOptions path_compile_options = pathname_options();
        path_compile_options.ignore_case = options.ignore_case;
        if (auto r = compile_into(pattern.pathname_, *processed_init.pathname, canonicalize_pathname,
                                  path_compile_options);
            !r) {
            return std::unexpected(r.error());
        }
    } else if (auto r = compile_into(pattern.pathname_, *processed_init.pathname, canonicalize_opaque_pathname,
                                     compile_options);
               !r) {
        return std::unexpected(r.error());
    }
    // 16. Set urlPattern's search component ... canonicalize a search, and compileOptions.
    if (auto r = compile_into(pattern.search_, *processed_init.search, canonicalize_search, compile_options); !r) {
        return std::unexpected(r.error());
    }
    // 17. Set urlPattern's hash component ... canonicalize a hash, and compileOptions.
    if (auto r = compile_into(pattern.hash_, *processed_init.hash, canonicalize_hash, compile_options); !r) {
        return std::unexpected(r.error());
    }
    return pattern;
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, steps 6-9.
std::optional<UrlPatternResult> UrlPattern::match_components(const UrlPatternInit& values) const {
    // 6. Let protocolExecResult be RegExpBuiltinExec(urlPattern's protocol component's regular expression,
    //    protocol); and so on for each component.
    // 7. If any of the exec results is null then return null.
    UrlPatternResult result;
    const std::array<std::pair<const UrlPatternComponent*, UrlPatternComponentResult*>, 8> components{{
        {&protocol_, &result.protocol},
        {&username_, &result.username},
        {&password_, &result.password},
        {&hostname_, &result.hostname},
        {&port_, &result.port},
        {&pathname_, &result.pathname},
        {&search_, &result.search},
        {&hash_, &result.hash},
    }};
    const std::array<const std::optional<std::string>*, 8> inputs{&values.protocol, &values.username, &values.password,
                                                                 &values.hostname, &values.port,     &values.pathname,
                                                                 &values.search,   &values.hash};
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto match = components[i].first->exec(inputs[i]->value_or(std::string()));
        if (!match) return std::nullopt;
        // 8.-9. Set result[component] to the result of creating a component match result.
        *components[i].second = std::move(*match);
    }
    return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const { return match_components(components_of(url)); }

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input, std::optional<std::string_view> base_url) const {
    // 5.3.1. Let baseURL be null.
    std::optional<Url> base;
    // 5.3.2. If baseURLString was given: set baseURL to the result of running the basic URL parser on
    //        baseURLString; if baseURL is failure, return null.
    if (base_url) {
        auto parsed = Url::parse(*base_url);
        if (!parsed) return std::nullopt;
        base = std::move(*parsed);
    }
    // 5.3.3. Set url to the result of running the basic URL parser on input with baseURL; if url is
    //        failure, return null.
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    return exec(*url);
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    // 4.2. Let applyResult be the result of process a URLPatternInit given input, "url", protocol, username,
    //      password, hostname, port, pathname, search, and hash (all the empty string). If this throws an
    //      exception, catch it, and return null.
    UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
    auto apply_result = process_url_pattern_init(input, UrlPatternInitType::Url, empty);
    if (!apply_result) return std::nullopt;
    return match_components(*apply_result);
}

std::expected<UrlPattern, UrlPatternError> compile_remote_address_pattern(std::string_view pattern) {
    auto init = parse_constructor_string(pattern);
    if (!init) return std::unexpected(init.error());
    // The same refusal as the constructor-string form: without a protocol there is nothing to anchor.
    if (!init->protocol) return type_error("remote address pattern \"" + std::string(pattern) + "\" has no protocol");
    if (!init->search || init->search->empty()) init->search = "*";
    if (!init->hash || init->hash->empty()) init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    return UrlPattern::compile(*init);
}

}  // namespace korvel::net
