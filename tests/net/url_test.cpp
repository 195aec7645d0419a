// Behaviour of the URL parser that the WPT data does not pin down: the failure names callers
// show to people, invalid UTF-8 input, the record's host variants, and the state-override
// entry point URL Pattern builds on.

#include <gtest/gtest.h>

#include <string>

#include "net/idna.hpp"
#include "net/url.hpp"
#include "net/url_interface.hpp"

namespace korvel::net {
namespace {

struct FailureCase {
    const char* input;
    const char* error;
};

TEST(UrlParse, failure_names_the_validation_error) {
    const FailureCase cases[] = {
        {"", "relative URL without a base"},
        {"app.korvel.example", "relative URL without a base"},
        {"https://app.korvel.example:65536/", "invalid port number"},
        {"https://app.korvel.example:84a3/", "invalid port number"},
        {"https://app.korvel.example:99999999999999999999/", "invalid port number"},
        {"https://app korvel.example/", "invalid domain character"},
        {"https://app%25korvel.example/", "invalid domain character"},
        {"https://1.2.3.256/", "invalid IPv4 address"},
        {"https://0x100000000/", "invalid IPv4 address"},
        {"https://1.2.3.4.5/", "invalid IPv4 address"},
        {"https://[::1/", "invalid IPv6 address"},
        {"https://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"https://[::1.2.3.256]/", "invalid IPv6 address"},
        {"https:///", "empty host"},
        {"https://user:pass@/", "empty host"},
        {"https://:8443/", "empty host"},
        {"https://ex\xEF\xBF\xBDmple.com/", "invalid international domain name"},
        {"https://xn--a.\xC3\x9F/", "invalid international domain name"},
        {"sc://a<b/", "invalid host character"},
    };
    for (const auto& c : cases) {
        auto url = Url::parse(c.input);
        ASSERT_FALSE(url.has_value()) << c.input << " parsed to " << url->href();
        EXPECT_EQ(url.error().name, c.error) << c.input;
    }
}

TEST(UrlParse, host_and_port_without_scheme_reads_as_a_scheme) {
    // Dots are scheme code points, so this is a URL with scheme "app.korvel.example" and an
    // opaque path: callers that want https must check the scheme, not just that parsing worked.
    auto url = Url::parse("app.korvel.example:8443/path");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "app.korvel.example");
    EXPECT_TRUE(url->has_opaque_path());
    EXPECT_EQ(url->origin(), "null");
}

TEST(UrlParse, bare_host_name_resolves_against_a_base) {
    auto base = Url::parse("https://app.korvel.example/app/");
    ASSERT_TRUE(base);
    auto url = Url::parse("app.korvel.example", &*base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), "https://app.korvel.example/app/app.korvel.example");
}

TEST(UrlParse, loopback_address_with_port) {
    auto url = Url::parse("http://127.0.0.1:18181/");
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->host());
    ASSERT_TRUE(std::holds_alternative<Ipv4Address>(url->host()->value));
    EXPECT_EQ(std::get<Ipv4Address>(url->host()->value), 0x7F000001u);
    EXPECT_EQ(url->port(), 18181);
    EXPECT_EQ(url->origin(), "http://127.0.0.1:18181");
    EXPECT_EQ(url->href(), "http://127.0.0.1:18181/");
}

TEST(UrlParse, default_port_is_dropped_and_host_lowercased) {
    auto url = Url::parse("HTTPS://App.Korvel.Example:443");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->port(), std::nullopt);
    EXPECT_TRUE(url->host()->is_domain());
    EXPECT_EQ(url->href(), "https://app.korvel.example/");
    EXPECT_EQ(url->origin(), "https://app.korvel.example");
}

TEST(UrlParse, invalid_utf8_becomes_replacement_character) {
    // \xFF is never valid; \xE2\x82 is a truncated three-byte sequence; \xC0\xAF an overlong "/".
    auto url = Url::parse("https://example.com/\xFF?\xE2\x82#\xC0\xAF");
    ASSERT_TRUE(url);
    EXPECT_EQ(url_interface::pathname(*url), "/%EF%BF%BD");
    EXPECT_EQ(url_interface::search(*url), "?%EF%BF%BD");
    EXPECT_EQ(url_interface::hash(*url), "#%EF%BF%BD%EF%BF%BD");
}

TEST(UrlParse, opaque_host_keeps_percent_encoding_and_empty_host_is_empty) {
    auto opaque = Url::parse("sc://h%C3%A9llo/");
    ASSERT_TRUE(opaque);
    ASSERT_TRUE(std::holds_alternative<OpaqueHost>(opaque->host()->value));
    EXPECT_EQ(opaque->hostname(), "h%C3%A9llo");

    auto empty = Url::parse("sc:///p");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->host()->is_empty());
    EXPECT_TRUE(empty->cannot_have_username_password_port());
}

TEST(UrlBasicParse, state_override_canonicalizes_parts_of_a_dummy_url) {
    // The way URL Pattern canonicalizes a component: a fresh record, one state, one part.
    Url hostname;
    hostname.set_scheme_record("https");
    ASSERT_TRUE(Url::basic_parse("EXAMPLE.com", nullptr, hostname, UrlState::Hostname));
    EXPECT_EQ(hostname.hostname(), "example.com");

    Url with_port;
    EXPECT_FALSE(Url::basic_parse("example.com:8080", nullptr, with_port, UrlState::Hostname));

    Url port;
    port.set_scheme_record("https");
    ASSERT_TRUE(Url::basic_parse("443", nullptr, port, UrlState::Port));
    EXPECT_EQ(port.port(), std::nullopt);
    ASSERT_TRUE(Url::basic_parse("8443", nullptr, port, UrlState::Port));
    EXPECT_EQ(port.port(), 8443);
    EXPECT_FALSE(Url::basic_parse("x", nullptr, port, UrlState::Port));

    Url path;
    path.set_scheme_record("https");
    ASSERT_TRUE(Url::basic_parse("/a/../b c", nullptr, path, UrlState::PathStart));
    EXPECT_EQ(url_interface::pathname(path), "/b%20c");

    Url opaque;
    opaque.set_path_record(std::string{});
    ASSERT_TRUE(Url::basic_parse("text/plain,x y", nullptr, opaque, UrlState::OpaquePath));
    EXPECT_EQ(url_interface::pathname(opaque), "text/plain,x y");

    Url scheme;
    scheme.set_scheme_record("http");
    ASSERT_TRUE(Url::basic_parse("WSS:", nullptr, scheme, UrlState::SchemeStart));
    EXPECT_EQ(scheme.scheme(), "wss");
    // Special-ness cannot change under an override: success, and the record is unchanged.
    ASSERT_TRUE(Url::basic_parse("sc:", nullptr, scheme, UrlState::SchemeStart));
    EXPECT_EQ(scheme.scheme(), "wss");
    EXPECT_FALSE(Url::basic_parse("1ttp:", nullptr, scheme, UrlState::SchemeStart));
}

TEST(UrlSetters, credentials_are_percent_encoded_and_refused_without_host) {
    auto url = Url::parse("https://app.korvel.example/");
    ASSERT_TRUE(url);
    url_interface::set_username(*url, "us er");
    url_interface::set_password(*url, "p@ss:word");
    EXPECT_EQ(url->href(), "https://us%20er:p%40ss%3Aword@app.korvel.example/");

    auto file = Url::parse("file:///tmp/x");
    ASSERT_TRUE(file);
    url_interface::set_username(*file, "user");
    EXPECT_EQ(file->href(), "file:///tmp/x");
}

TEST(UrlSetters, href_setter_reports_failure_and_keeps_the_url) {
    auto url = Url::parse("https://app.korvel.example/");
    ASSERT_TRUE(url);
    auto result = url_interface::set_href(*url, "https://app.korvel.example:0x50/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().name, "invalid port number");
    EXPECT_EQ(url->href(), "https://app.korvel.example/");
}

TEST(PercentEncoding, a_byte_becomes_percent_and_two_upper_case_hex_digits) {
    struct {
        unsigned char byte;
        std::string_view encoded;
    } cases[] = {{0x00, "%00"}, {0x0A, "%0A"}, {0x2B, "%2B"}, {0x7F, "%7F"}, {0xC3, "%C3"}, {0xFF, "%FF"}};
    for (const auto& c : cases) {
        std::string out = "x";
        append_percent_encoded_byte(out, c.byte);
        EXPECT_EQ(out, "x" + std::string(c.encoded));
        EXPECT_EQ(percent_decode(c.encoded), std::string(1, static_cast<char>(c.byte)));
    }
}

TEST(PercentEncoding, form_urlencoded_set_with_space_as_plus) {
    EXPECT_EQ(utf8_percent_encode("a b&c=d~é", PercentEncodeSet::FormUrlencoded, true), "a+b%26c%3Dd%7E%C3%A9");
    EXPECT_EQ(utf8_percent_encode("a b", PercentEncodeSet::Component), "a%20b");
    EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");
}

TEST(DomainToAscii, strict_mode_applies_std3_and_hyphen_rules) {
    EXPECT_EQ(domain_to_ascii("Bücher.Example").value_or("<failure>"), "xn--bcher-kva.example");
    EXPECT_EQ(domain_to_ascii("-x.example").value_or("<failure>"), "-x.example");
    EXPECT_FALSE(domain_to_ascii("-x.example", true));
    EXPECT_FALSE(domain_to_ascii("a_b.example", true));
    EXPECT_FALSE(domain_to_ascii(""));
}

}  // namespace
}  // namespace korvel::net
