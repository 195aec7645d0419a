// The feed address with its placeholders filled in.

#include <string>

#include <gtest/gtest.h>

#include "update/feed_address.hpp"

namespace {

using korvel_desktop::encode_feed_version;
using korvel_desktop::fill_feed_address;
using korvel::support::parse_semver;
using korvel_desktop::UpdateFailureKind;

// Dereferences the parsed version without a check, so it has to be given a valid one.
korvel_desktop::FeedPlaceholders placeholders(std::string_view version) {
    return {*parse_semver(version), "windows", "x86_64", "nsis"};
}

// Bytes from 0x20 to 0x7E pass unchanged, apart from +, which becomes %2B because a query string
// commonly reads a bare + as a space. Bytes outside that range are encoded one by one, even when
// they are not valid UTF-8, like 0xFF. The control case passes its length of 5, since the literal
// starts with a zero byte and would otherwise be empty.
TEST(FeedVersion, encodes_controls_non_ascii_and_plus) {
    const struct {
        std::string version;
        const char* encoded;
    } cases[] = {
        {"1.0.11", "1.0.11"},
        {"1.0.12-rc.1", "1.0.12-rc.1"},
        {"1.0.11+abc", "1.0.11%2Babc"},
        {"1.0.11+a+b", "1.0.11%2Ba%2Bb"},
        {std::string("\x00\x1F\x20\x7E\x7F", 5), "%00%1F ~%7F"},
        {"\xC3\xA9\xFF", "%C3%A9%FF"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_feed_version(c.version), c.encoded) << c.version;
}

// Filling works on the parsed address, which shows in the results: braces already written as %7B
// are recognised, an unknown name stays in encoded form, the host is put in lower case, the
// default port 443 is dropped and a/../ is resolved. A placeholder in the fragment is filled as
// well.
TEST(FeedAddress, fills_every_placeholder_in_path_and_query) {
    const struct {
        const char* endpoint;
        const char* version;
        const char* filled;
    } cases[] = {
        {"https://feed.example/{{target}}-{{arch}}/{{current_version}}", "1.0.11",
         "https://feed.example/windows-x86_64/1.0.11"},
        // In the path the parser percent-encodes the braces, in the query it leaves them.
        {"https://feed.example/{{current_version}}?arch={{arch}}&kind={{bundle_type}}&v={{current_version}}",
         "1.0.11+abc", "https://feed.example/1.0.11%2Babc?arch=x86_64&kind=nsis&v=1.0.11%2Babc"},
        {"https://feed.example/{{arch}}/{{arch}}/{{target}}{{target}}", "1.0.11",
         "https://feed.example/x86_64/x86_64/windowswindows"},
        {"https://feed.example/%7B%7Btarget%7D%7D/{{unknown}}", "1.0.11",
         "https://feed.example/windows/%7B%7Bunknown%7D%7D"},
        {"HTTPS://Feed.Example:443/a/../{{bundle_type}}#{{target}}", "2.0.0-rc.1",
         "https://feed.example/nsis#windows"},
        {"https://feed.example/latest.json", "1.0.11", "https://feed.example/latest.json"},
    };
    for (const auto& c : cases) {
        const auto filled = fill_feed_address(c.endpoint, placeholders(c.version));
        ASSERT_TRUE(filled) << c.endpoint << ": " << filled.error().text;
        EXPECT_EQ(*filled, c.filled) << c.endpoint;
    }
}

TEST(FeedAddress, refuses_an_endpoint_that_is_no_absolute_address) {
    // In order: an IPv6 bracket that is never closed, a path without a host, a bare placeholder, a
    // port above 65535 and an empty string.
    for (const char* endpoint :
         {"https://[::1/{{current_version}}", "/feed/{{current_version}}", "{{target}}", "https://feed.example:99999/",
          ""}) {
        const auto filled = fill_feed_address(endpoint, placeholders("1.0.11"));
        // *filled is evaluated only when the assertion fails, and then it does hold an address.
        ASSERT_FALSE(filled) << endpoint << " gave " << *filled;
        EXPECT_EQ(filled.error().kind, UpdateFailureKind::Other) << endpoint;
        EXPECT_FALSE(filled.error().text.empty()) << endpoint;
    }
}

}  // namespace
