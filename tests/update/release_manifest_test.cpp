// The release manifest as the feed's JSON gives it, and the package chosen from it.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/release_manifest.hpp"

namespace {

using korvel_desktop::find_package;
using korvel_desktop::is_secure_package_address;
using korvel_desktop::read_release_manifest;
using korvel_desktop::ReleaseManifest;
using korvel_desktop::UpdateFailureKind;
using nlohmann::json;

json entry(const char* url, const char* signature) { return {{"url", url}, {"signature", signature}}; }

// One full document covers the members the reader knows, with addresses written in forms a URL
// parser rewrites, so the test pins the normalised text rather than the input. The number array
// under `unknown` shows that extra members are ignored instead of refused.
TEST(ReleaseManifest, reads_every_field_with_the_addresses_serialised) {
    const json value = {
        {"version", "v1.2.3-rc.1+build.7"},
        {"notes", "Faster start"},
        {"pub_date", "2026-01-01T00:00:00+02:00"},
        {"platforms",
         {{"windows-x86_64", entry("HTTPS://Downloads.Example:443/a b.exe", "c2ln")},
          {"linux-x86_64", entry("https://downloads.example/../x.AppImage", "c2lnLWxpbnV4")}}},
        {"url", "https://downloads.example/any.exe"},
        {"signature", "c2lnLWFueQ=="},
        {"unknown", {1, 2, 3}},
    };
    const auto manifest = read_release_manifest(value);
    ASSERT_TRUE(manifest) << manifest.error();
    // The leading "v" is stripped before the version is parsed, while the pre-release and the
    // build metadata both survive.
    EXPECT_EQ(manifest->version.to_string(), "1.2.3-rc.1+build.7");
    EXPECT_EQ(manifest->notes, "Faster start");
    ASSERT_TRUE(manifest->pub_date);
    // The offset is kept in minutes, so "+02:00" becomes 2 * 60 = 120.
    EXPECT_EQ(manifest->pub_date->offset_minutes, 120);
    ASSERT_TRUE(manifest->platforms);
    ASSERT_EQ(manifest->platforms->size(), 2u);
    // Parsing lower-cases the scheme and host, drops 443 because it is the default https port, and
    // encodes the space as %20. Code that compares manifest addresses has to expect this form, not
    // the feed's own spelling.
    EXPECT_EQ(manifest->platforms->at("windows-x86_64").url, "https://downloads.example/a%20b.exe");
    EXPECT_EQ(manifest->platforms->at("windows-x86_64").signature, "c2ln");
    // A ".." at the root has nothing to climb out of, so "/../x.AppImage" shrinks to
    // "/x.AppImage".
    EXPECT_EQ(manifest->platforms->at("linux-x86_64").url, "https://downloads.example/x.AppImage");
    // The top-level package is read and kept even when `platforms` is present; choosing between
    // the two is left to find_package.
    EXPECT_EQ(manifest->url, "https://downloads.example/any.exe");
    EXPECT_EQ(manifest->signature, "c2lnLWFueQ==");
}

// `name` is only a fallback for `version`. The empty `platforms` object is what lets these
// documents do without a top-level `url` and `signature`, which are required once `platforms` is
// absent.
TEST(ReleaseManifest, takes_the_version_before_the_name) {
    const auto both = read_release_manifest({{"version", "1.0.12"}, {"name", "2.0.0"}, {"platforms", json::object()}});
    ASSERT_TRUE(both) << both.error();
    EXPECT_EQ(both->version.to_string(), "1.0.12");
    // All leading "v" letters go, not just the first, so "vvv2.0.0" reads as 2.0.0.
    const auto name = read_release_manifest({{"name", "vvv2.0.0"}, {"platforms", json::object()}});
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(name->version.to_string(), "2.0.0");
}

// With `platforms` null the document counts as having none, so it needs the top-level `url` and
// `signature` to be accepted. This leniency does not reach into a platform entry: the case
// entry_signature_null below expects a null signature to be a type error.
TEST(ReleaseManifest, null_members_count_as_absent) {
    const auto manifest = read_release_manifest(
        {{"version", "1.0.12"}, {"notes", nullptr}, {"pub_date", nullptr}, {"platforms", nullptr},
         {"url", "https://downloads.example/any.exe"}, {"signature", "c2ln"}});
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_FALSE(manifest->notes);
    EXPECT_FALSE(manifest->pub_date);
    EXPECT_FALSE(manifest->platforms);
}

// One document the reader must refuse and the error it must give. The name ends up in the test's
// own name, so it has to be unique and made of letters, digits and underscores.
struct Refused {
    const char* name;
    json value;
    const char* error;  // the whole text, or its beginning when it ends with "..."
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Refused. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Each document is meant to hold a single fault, or to show which fault is reported first. For
// example, version_number has neither `platforms` nor `url`, yet the error must name the wrong
// type of `version`, so the version is judged before the package is missed. Errors inside an entry
// carry the whole path, such as `platforms.windows-x86_64.url`.
std::vector<Refused> refused_cases() {
    // A valid entry for the cases whose fault lies at the top level, so that the platforms cannot
    // be what is refused.
    const json package = entry("https://downloads.example/a.exe", "c2ln");
    return {
        {"array", json::array({1, 2}), "invalid type for `release`: expected an object, found array"},
        {"string", "1.0.12", "invalid type for `release`: expected an object, found string"},
        {"no_version", {{"platforms", json::object()}}, "missing field `version`"},
        {"version_number", {{"version", 12}}, "invalid type for `version`: expected a string, found number"},
        {"name_number", {{"name", 12}}, "invalid type for `name`: expected a string, found number"},
        {"version_two_parts", {{"version", "1.0"}, {"platforms", json::object()}}, "invalid value for `version`: ..."},
        {"name_not_semver", {{"name", "latest"}, {"platforms", json::object()}}, "invalid value for `name`: ..."},
        {"notes_array", {{"version", "1.0.12"}, {"notes", json::array()}, {"platforms", json::object()}},
         "invalid type for `notes`: expected a string, found array"},
        {"bare_date", {{"version", "1.0.12"}, {"pub_date", "2025-01-31"}, {"platforms", json::object()}},
         "invalid value for `pub_date`: ..."},
        {"platforms_array", {{"version", "1.0.12"}, {"platforms", json::array()}},
         "invalid type for `platforms`: expected an object, found array"},
        {"entry_string", {{"version", "1.0.12"}, {"platforms", {{"windows-x86_64", "a.exe"}}}},
         "invalid type for `platforms.windows-x86_64`: expected an object, found string"},
        {"entry_without_url", {{"version", "1.0.12"}, {"platforms", {{"windows-x86_64", {{"signature", "c2ln"}}}}}},
         "missing field `url` in `platforms.windows-x86_64`"},
        {"entry_url_number",
         {{"version", "1.0.12"}, {"platforms", {{"windows-x86_64", {{"url", 1}, {"signature", "c2ln"}}}}}},
         "invalid type for `platforms.windows-x86_64.url`: expected a string, found number"},
        {"entry_url_relative", {{"version", "1.0.12"}, {"platforms", {{"windows-x86_64", entry("/a.exe", "c2ln")}}}},
         "invalid value for `platforms.windows-x86_64.url`: ..."},
        {"entry_without_signature",
         {{"version", "1.0.12"}, {"platforms", {{"linux-x86_64", {{"url", "https://downloads.example/x"}}}}}},
         "missing field `signature` in `platforms.linux-x86_64`"},
        {"entry_signature_null",
         {{"version", "1.0.12"},
          {"platforms", {{"windows-x86_64", {{"url", "https://downloads.example/x"}, {"signature", nullptr}}}}}},
         "invalid type for `platforms.windows-x86_64.signature`: expected a string, found null"},
        // The top-level package is checked even where the platforms decide.
        {"top_level_url_bad_beside_platforms",
         {{"version", "1.0.12"}, {"platforms", {{"windows-x86_64", package}}}, {"url", "https://[::1/"}},
         "invalid value for `url`: ..."},
        {"top_level_signature_number_beside_platforms",
         {{"version", "1.0.12"}, {"platforms", {{"windows-x86_64", package}}}, {"signature", 5}},
         "invalid type for `signature`: expected a string, found number"},
        {"no_platforms_no_url", {{"version", "1.0.12"}, {"signature", "c2ln"}},
         "the `url` field was not set on the updater response"},
        {"no_platforms_no_signature", {{"version", "1.0.12"}, {"url", "https://downloads.example/a.exe"}},
         "the `signature` field was not set on the updater response"},
    };
}

class ReleaseManifestRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ReleaseManifestRefused, with_the_reason) {
    const Refused& c = GetParam();
    const auto manifest = read_release_manifest(c.value);
    // The assertion stops the test here because error() may only be called on a result that holds
    // no value.
    ASSERT_FALSE(manifest) << "read " << c.value.dump();
    const std::string_view expected = c.error;
    if (expected.ends_with("...")) {
        // Cutting the three dots leaves the required beginning, and the size check demands at
        // least one character after it. An error of just "invalid value for `version`: " with no
        // reason behind it would therefore fail.
        const auto head = expected.substr(0, expected.size() - 3);
        EXPECT_TRUE(manifest.error().starts_with(head) && manifest.error().size() > head.size()) << manifest.error();
    } else {
        EXPECT_EQ(manifest.error(), expected);
    }
}

// The empty first argument leaves out the instantiation prefix, so a case is listed as
// ReleaseManifestRefused.with_the_reason/array, and a failure can be traced to its row by name.
INSTANTIATE_TEST_SUITE_P(, ReleaseManifestRefused, ::testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A fatal ASSERT only compiles in a function returning void, so this helper uses EXPECT and hands
// back a default manifest on failure. The test is then already marked as failed, but it runs on
// with that empty manifest.
ReleaseManifest manifest_of(const json& value) {
    auto manifest = read_release_manifest(value);
    EXPECT_TRUE(manifest) << manifest.error();
    return manifest ? *manifest : ReleaseManifest{};
}

// The caller's order of keys decides, from most to least specific, and the order in the document
// plays no part. Both lookups also have a top-level package within reach and must not take it.
TEST(FindPackage, takes_the_first_target_key_present) {
    const auto manifest = manifest_of({{"version", "1.0.12"},
                                       {"platforms",
                                        {{"windows-x86_64", entry("https://downloads.example/plain.exe", "c2lnLXBsYWlu")},
                                         {"windows-x86_64-nsis", entry("https://downloads.example/nsis.exe", "c2lnLW5zaXM=")}}},
                                       {"url", "https://downloads.example/any.exe"},
                                       {"signature", "c2lnLWFueQ=="}});
    const auto nsis = find_package(manifest, {"windows-x86_64-nsis", "windows-x86_64"});
    ASSERT_TRUE(nsis) << nsis.error().text;
    EXPECT_EQ(nsis->url, "https://downloads.example/nsis.exe");
    EXPECT_EQ(nsis->signature, "c2lnLW5zaXM=");
    // The manifest has no msi entry, so the search moves on to the second key and finds the plain
    // package.
    const auto plain = find_package(manifest, {"windows-x86_64-msi", "windows-x86_64"});
    ASSERT_TRUE(plain) << plain.error().text;
    EXPECT_EQ(plain->url, "https://downloads.example/plain.exe");
}

// A `platforms` object that lacks the wanted keys is a failure, not a reason to fall back. The
// second manifest has a complete top-level package and still yields NoTargetEntry, since that
// package may be for another system.
TEST(FindPackage, takes_the_top_level_package_only_without_platforms) {
    const auto top = find_package(
        manifest_of({{"version", "1.0.12"}, {"url", "https://downloads.example/any.exe"}, {"signature", "c2lnLWFueQ=="}}),
        {"windows-x86_64"});
    ASSERT_TRUE(top) << top.error().text;
    EXPECT_EQ(top->url, "https://downloads.example/any.exe");
    EXPECT_EQ(top->signature, "c2lnLWFueQ==");

    const auto none = find_package(manifest_of({{"version", "1.0.12"},
                                                {"platforms", {{"linux-x86_64", entry("https://downloads.example/x", "c2ln")}}},
                                                {"url", "https://downloads.example/any.exe"},
                                                {"signature", "c2lnLWFueQ=="}}),
                                   {"windows-x86_64-nsis", "windows-x86_64"});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, UpdateFailureKind::NoTargetEntry);
    // The text names the keys that were tried, in the caller's order and joined by "or".
    EXPECT_EQ(none.error().text,
              "the platform `windows-x86_64-nsis` or `windows-x86_64` was not found in the response `platforms` object");
}

TEST(PackageAddress, is_secure_only_over_https) {
    // The scheme is judged after parsing, so upper-case letters make no difference. An address
    // that does not parse on its own, such as "/a.exe" or the empty string, counts as not secure
    // instead of raising an error.
    const struct {
        const char* url;
        bool secure;
    } cases[] = {
        {"https://downloads.example/a.exe", true},
        {"HTTPS://downloads.example/a.exe", true},
        {" https://downloads.example/a.exe ", true},  // the parser strips the spaces
        {"http://downloads.example/a.exe", false},
        {"https:", false},  // a special URL with no host does not parse
        {"file:///C:/a.exe", false},
        {"ftp://downloads.example/a.exe", false},
        {"/a.exe", false},
        {"", false},
    };
    // The quotes in the message make surrounding spaces and the empty address visible when a row
    // fails.
    for (const auto& c : cases) EXPECT_EQ(is_secure_package_address(c.url), c.secure) << '"' << c.url << '"';
}

}  // namespace
