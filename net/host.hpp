#pragma once
// Hosts of the URL Standard and the host parser.
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "net/url_error.hpp"

namespace korvel::net {

using Ipv4Address = std::uint32_t;
using Ipv6Address = std::array<std::uint16_t, 8>;

struct OpaqueHost {
    std::string value;
    friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};

struct EmptyHost {
    friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};

// https://url.spec.whatwg.org/#concept-host
struct Host {
    // std::string is a domain (already ASCII, lower case).
    std::variant<std::string, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost> value;

    // https://url.spec.whatwg.org/#concept-host-serializer
    std::string serialize() const;
    bool is_domain() const { return std::holds_alternative<std::string>(value); }
    bool is_empty() const { return std::holds_alternative<EmptyHost>(value); }

    friend bool operator==(const Host&, const Host&) = default;
};

// https://url.spec.whatwg.org/#concept-host-parser (isOpaque is "not special")
std::expected<Host, UrlError> parse_host(std::string_view input, bool is_opaque = false);

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::expected<Ipv4Address, UrlError> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-parser
std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(Ipv4Address address);
// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets)
std::string serialize_ipv6(const Ipv6Address& address);

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(char32_t c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(char32_t c);

}  // namespace korvel::net
