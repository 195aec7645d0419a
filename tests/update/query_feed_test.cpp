// The feed query against the loopback release server: the endpoint loop, the statuses,
// the release manifest and the newer test.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feed_test_support.hpp"
#include "host/task_runtime.hpp"
#include "update/update_error_code.hpp"

namespace {

using korvel::host::run_to_completion;
using korvel_desktop::UpdateFailureKind;
using namespace korvel_desktop::testing;
using nlohmann::json;

// Works on its own copy of value, so calls can be nested and the caller's manifest stays as it
// was. A null replacement stores a JSON null; it doesn't remove the key.
json with(json value, const std::string& key, json replacement) {
    value[key] = std::move(replacement);
    return value;
}

// Also works on a copy. Erasing a key that isn't there changes nothing, so a misspelt key would
// leave the manifest whole.
json without(json value, const std::string& key) {
    value.erase(key);
    return value;
}

// A manifest in the flat form, with one package at the top level. Its address and signature differ
// from those of the platform entries, so a test can tell which form was read.
json without_platforms(std::string_view version) {
    json manifest = manifest_for(version);
    manifest.erase("platforms");
    manifest["url"] = "https://downloads.example/any.exe";
    manifest["signature"] = "c2lnLWFueQ==";
    return manifest;
}

// Replaces the whole platform map of a newer release, so nothing from the standard manifest can
// stand in for an entry the case leaves out.
json platforms(json entries) {
    json manifest = manifest_for("1.0.12");
    manifest["platforms"] = std::move(entries);
    return manifest;
}

// Relies on nothing listening on port 1 of the loopback address: the connection fails before any
// HTTP status exists.
std::string unreachable() { return "https://127.0.0.1:1/feed/{{current_version}}"; }

// Serves a valid newer manifest and varies only the port, which decides the certificate shown. If
// the client accepted a bad certificate, the case would end with a candidate and fail visibly.
std::string on_port(ServerPort port) {
    auto& server = ReleaseServer::shared();
    const std::string prefix = server.fresh_target("feed");
    // The route is registered under the filled-in path while the returned address still holds the
    // placeholders, so the client reaches it only by filling them in correctly.
    server.route(prefix + kFilledFeedPath, Reply(200, manifest_for("1.0.12").dump()));
    return server.url(prefix + kFeedPathTemplate, port);
}

// The hop count goes in front of the real path: with 10 hops the address begins /redirect/10 and
// continues with the feed path. The manifest at the end is the same for any count.
std::string redirected(int hops, const json& manifest) {
    auto& server = ReleaseServer::shared();
    const std::string prefix = server.fresh_target("feed");
    server.route(prefix + kFilledFeedPath, Reply(200, manifest.dump()));
    return server.url("/redirect/" + std::to_string(hops) + prefix + kFeedPathTemplate);
}

// What one query should end with.
struct Outcome {
    // is decides which other fields count: version, url and signature for Candidate, kind and text
    // for Failure, none for NoUpdate.
    enum class Is { NoUpdate, Candidate, Failure } is = Is::NoUpdate;
    std::string version;
    std::string url;
    std::string signature;
    UpdateFailureKind kind = UpdateFailureKind::Other;
    std::string text;  // empty: not checked; else the failure text begins with it
};

// Relies on the member defaults, where is starts as NoUpdate.
Outcome no_update() { return {}; }
// The default address and signature are those expected from the nsis entry of the standard
// manifest; cases that read another entry pass their own.
Outcome candidate(std::string version, std::string url = "https://downloads.example/nsis.exe",
                  std::string signature = "c2lnLW5zaXM=") {
    return {Outcome::Is::Candidate, std::move(version), std::move(url), std::move(signature), {}, {}};
}
// Without a text only the kind is compared, for failures whose wording the case leaves open.
Outcome failure(UpdateFailureKind kind, std::string text = {}) {
    return {Outcome::Is::Failure, {}, {}, {}, kind, std::move(text)};
}

// One row of the table. endpoints is a function so that routes are registered when the test runs,
// not when the table is built.
struct FeedCase {
    const char* name;
    std::function<std::vector<std::string>()> endpoints;
    Outcome expected;
    const char* page_code;  // what check_for_update answers for it, or nullptr
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

const char* const kNotJson = "<html>maintenance</html>";

// A manifest of a newer release, padded with white space to exactly size bytes.
std::string manifest_of_size(std::size_t size) {
    // White space after the value is still valid JSON, so the padding changes the size but not the
    // content. size must be at least the length of the dumped manifest, or resize would cut the
    // JSON off.
    std::string text = manifest_for("1.0.12").dump();
    text.resize(size, ' ');
    return text;
}

// The table fixes how the endpoint loop treats each answer. A 204 ends the query with no update,
// even after a failure. An error status moves on and keeps an earlier failure. A connection
// failure or an invalid manifest is remembered while the next endpoint is tried, and a later valid
// manifest clears it. A body that isn't JSON, or an address that can't be parsed, ends the query
// at once.
std::vector<FeedCase> feed_cases() {
    using K = UpdateFailureKind;
    // The running version is 1.0.11. Parts compare as numbers, so 1.0.9 is older although "9"
    // sorts after "1" as text. Build metadata counts here: 1.0.11+2 is offered, though SemVer
    // precedence alone would call the two equal.
    return {
        {"newer_release_uses_the_nsis_entry", [] { return std::vector{serve_manifest(manifest_for("1.0.12"))}; },
         candidate("1.0.12"), nullptr},
        {"only_the_plain_windows_entry",
         [] {
             // Only the second of the client's two target keys is present, so the lookup has to
             // fall back from windows-x86_64-nsis to windows-x86_64.
             return std::vector{serve_manifest(platforms(
                 {{"windows-x86_64", {{"url", "https://downloads.example/plain.exe"}, {"signature", "c2ln"}}}}))};
         },
         candidate("1.0.12", "https://downloads.example/plain.exe", "c2ln"), nullptr},
        {"running_version_is_no_update", [] { return std::vector{serve_manifest(manifest_for("1.0.11"))}; },
         no_update(), nullptr},
        {"older_version_is_never_offered", [] { return std::vector{serve_manifest(manifest_for("1.0.9"))}; },
         no_update(), nullptr},
        {"build_metadata_is_newer", [] { return std::vector{serve_manifest(manifest_for("1.0.11+2"))}; },
         candidate("1.0.11+2"), nullptr},
        {"pre_release_of_the_next_patch_is_newer",
         [] { return std::vector{serve_manifest(manifest_for("1.0.12-rc.1"))}; }, candidate("1.0.12-rc.1"), nullptr},
        {"leading_v_is_dropped", [] { return std::vector{serve_manifest(manifest_for("v1.0.12"))}; },
         candidate("1.0.12"), nullptr},
        {"every_leading_v_is_dropped", [] { return std::vector{serve_manifest(manifest_for("vv1.0.12"))}; },
         candidate("1.0.12"), nullptr},
        {"name_in_place_of_version",
         [] {
             // The version that gets erased is the running one and name holds 1.0.13, so a
             // candidate can only come from name.
             json manifest = manifest_for("1.0.11");
             manifest.erase("version");
             manifest["name"] = "1.0.13";
             return std::vector{serve_manifest(manifest)};
         },
         candidate("1.0.13"), nullptr},
        {"two_part_version_is_invalid", [] { return std::vector{serve_manifest(manifest_for("1.0"))}; },
         failure(K::Other, "invalid value for `version`"), "failed"},
        {"version_with_a_leading_space_is_invalid", [] { return std::vector{serve_manifest(manifest_for(" 1.0.12"))}; },
         failure(K::Other, "invalid value for `version`"), "failed"},
        {"no_version_is_invalid", [] { return std::vector{serve_manifest(without(manifest_for("1.0.12"), "version"))}; },
         failure(K::Other, "missing field `version`"), "failed"},
        {"version_of_the_wrong_type_is_invalid",
         [] { return std::vector{serve_manifest(with(manifest_for("1.0.12"), "version", 12))}; }, failure(K::Other),
         "failed"},
        {"no_entry_for_this_machine",
         [] {
             // The manifest is newer and well formed but matches neither target key. The error
             // names both keys in the order they are tried.
             return std::vector{serve_manifest(platforms(
                 {{"linux-x86_64", {{"url", "https://downloads.example/x.AppImage"}, {"signature", "c2ln"}}}}))};
         },
         failure(K::NoTargetEntry, "the platform `windows-x86_64-nsis` or `windows-x86_64` was not found"), "failed"},
        {"no_entry_for_this_machine_fails_also_when_not_newer",
         [] {
             json manifest = platforms(
                 {{"darwin-aarch64", {{"url", "https://downloads.example/x.app.tar.gz"}, {"signature", "c2ln"}}}});
             // The release equals the running version, yet a failure is expected: the entry for
             // this machine is looked up before the versions decide. In the other order this would
             // end as no update.
             manifest["version"] = "1.0.11";
             return std::vector{serve_manifest(manifest)};
         },
         failure(K::NoTargetEntry), "failed"},
        {"entry_for_another_target_without_signature",
         [] {
             json manifest = manifest_for("1.0.12");
             // The Windows entries stay complete, but the query still fails: the manifest is
             // checked as a whole, including entries this machine would not use.
             manifest["platforms"]["linux-x86_64"] = {{"url", "https://downloads.example/x.AppImage"}};
             return std::vector{serve_manifest(manifest)};
         },
         failure(K::Other, "missing field `signature`"), "failed"},
        {"entry_url_must_be_absolute",
         [] {
             json manifest = manifest_for("1.0.12");
             // The nsis entry would be chosen and is left intact, so the failure shows that the
             // unused plain entry is checked too.
             manifest["platforms"]["windows-x86_64"]["url"] = "/relative.exe";
             return std::vector{serve_manifest(manifest)};
         },
         failure(K::Other, "invalid value for `platforms.windows-x86_64.url`"), "failed"},
        {"no_platforms_uses_the_top_level_package", [] { return std::vector{serve_manifest(without_platforms("1.0.12"))}; },
         candidate("1.0.12", "https://downloads.example/any.exe", "c2lnLWFueQ=="), nullptr},
        {"no_platforms_and_no_url",
         [] { return std::vector{serve_manifest(without(without_platforms("1.0.12"), "url"))}; },
         failure(K::Other, "the `url` field was not set on the updater response"), "failed"},
        {"no_platforms_and_no_signature",
         [] { return std::vector{serve_manifest(without(without_platforms("1.0.12"), "signature"))}; },
         failure(K::Other, "the `signature` field was not set on the updater response"), "failed"},
        {"bare_date_is_invalid",
         [] { return std::vector{serve_manifest(with(manifest_for("1.0.12"), "pub_date", "2025-01-31"))}; },
         failure(K::Other, "invalid value for `pub_date`: "), "failed"},
        {"null_notes_and_date_are_none",
         [] {
             // A null counts as an absent field for both notes and pub_date, whereas an array in
             // notes, as in the next case, makes the manifest invalid.
             return std::vector{
                 serve_manifest(with(with(manifest_for("1.0.12"), "notes", nullptr), "pub_date", nullptr))};
         },
         candidate("1.0.12"), nullptr},
        {"notes_of_the_wrong_type_are_invalid",
         [] { return std::vector{serve_manifest(with(manifest_for("1.0.12"), "notes", json::array()))}; },
         failure(K::Other), "failed"},
        {"json_that_is_no_object_is_invalid", [] { return std::vector{serve_feed(Reply(200, "[1, 2]"))}; },
         failure(K::Other), "failed"},
        {"answer_204_is_no_update", [] { return std::vector{serve_feed(Reply(204))}; }, no_update(), nullptr},
        {"answer_204_wins_over_an_earlier_failure",
         [] { return std::vector{unreachable(), serve_feed(Reply(204))}; }, no_update(), nullptr},
        {"answer_404_leaves_no_failure", [] { return std::vector{serve_feed(Reply(404, "not here"))}; },
         failure(K::Other, "Could not fetch a valid release JSON from the remote"), "failed"},
        {"answer_503_leaves_no_failure", [] { return std::vector{serve_feed(Reply(503, "later"))}; },
         failure(K::Other, "Could not fetch a valid release JSON from the remote"), "failed"},
        {"next_endpoint_after_an_error_status",
         [] { return std::vector{serve_feed(Reply(503)), serve_manifest(manifest_for("1.0.12"))}; },
         candidate("1.0.12"), nullptr},
        {"error_status_keeps_an_earlier_failure",
         [] { return std::vector{unreachable(), serve_feed(Reply(404))}; }, failure(K::HttpFailure), "offline"},
        {"valid_manifest_forgets_an_earlier_failure",
         [] { return std::vector{serve_manifest(manifest_for("1.0")), serve_manifest(manifest_for("1.0.12"))}; },
         candidate("1.0.12"), nullptr},
        {"last_failure_is_the_result",
         [] { return std::vector{serve_manifest(manifest_for("1.0")), unreachable()}; }, failure(K::HttpFailure),
         "offline"},
        {"body_that_is_not_json_ends_the_query",
         [] { return std::vector{serve_feed(Reply(200, kNotJson)), serve_manifest(manifest_for("1.0.12"))}; },
         failure(K::HttpFailure), "offline"},
        {"unreachable_feed", [] { return std::vector{unreachable()}; }, failure(K::HttpFailure), "offline"},
        {"slow_answer_past_the_time_out",
         [] { return std::vector{serve_feed(Reply(200, manifest_for("1.0.12").dump()).delayed(4))}; },
         failure(K::HttpFailure), "offline"},
        {"certificate_for_another_host", [] { return std::vector{on_port(ServerPort::WrongHost)}; },
         failure(K::HttpFailure), "offline"},
        {"certificate_from_an_unknown_ca", [] { return std::vector{on_port(ServerPort::Untrusted)}; },
         failure(K::HttpFailure), "offline"},
        {"ten_redirects_are_followed", [] { return std::vector{redirected(10, manifest_for("1.0.12"))}; },
         candidate("1.0.12"), nullptr},
        {"eleven_redirects_are_refused", [] { return std::vector{redirected(11, manifest_for("1.0.12"))}; },
         failure(K::HttpFailure), "offline"},
        {"package_address_that_is_not_https",
         [] {
             json manifest = manifest_for("1.0.12");
             // The address is absolute and parses, so it gets past the manifest checks and is
             // refused for its scheme alone. The code is "failed" and not "offline", as no
             // connection went wrong.
             manifest["platforms"]["windows-x86_64-nsis"]["url"] = "http://downloads.example/nsis.exe";
             return std::vector{serve_manifest(manifest)};
         },
         failure(K::Other, "the package address must use https"), "failed"},
        {"feed_body_at_the_limit_is_read",
         [] { return std::vector{serve_feed(Reply(200, manifest_of_size(korvel_desktop::kFeedBodyLimit)))}; },
         candidate("1.0.12"), nullptr},
        {"feed_body_past_the_limit",
         [] {
             // One byte more than the case before it, which sits exactly at the limit. A chunked
             // answer announces no length, so the excess can only be noticed while the body is
             // being read.
             return std::vector{
                 serve_feed(Reply(200, manifest_of_size(korvel_desktop::kFeedBodyLimit + 1)).chunked_transfer())};
         },
         failure(K::HttpFailure, "http: Maximum file size exceeded"), "offline"},
        {"feed_announcing_a_body_past_the_limit",
         [] {
             // The real body is small and only the header claims 50,000,000,001 bytes, so the
             // refusal has to rest on the announced length.
             return std::vector{
                 serve_feed(Reply(200, manifest_for("1.0.12").dump()).header("Content-Length", "50000000001"))};
         },
         failure(K::HttpFailure, "http: Maximum file size exceeded"), "offline"},
        {"unparsable_address_ends_the_query",
         [] { return std::vector<std::string>{"https://[::1/{{current_version}}", serve_manifest(manifest_for("1.0.12"))}; },
         failure(K::Other), "failed"},
    };
}

// An empty fixture that only ties the table's type to the parameterised test.
class QueryFeed : public ::testing::TestWithParam<FeedCase> {};

TEST_P(QueryFeed, ends_as_the_feed_answers) {
    const FeedCase& c = GetParam();
    // Calling endpoints() here registers the routes on the shared server, which must happen before
    // the query starts.
    const auto client = test_client(c.endpoints());
    const auto result = run_to_completion(client.query_feed());
    const Outcome& expected = c.expected;
    switch (expected.is) {
    case Outcome::Is::NoUpdate:
        ASSERT_TRUE(result) << result.error().text;
        // The result has two layers: the outer one tells success from failure, and the inner
        // optional is empty when there is nothing to offer.
        EXPECT_FALSE(result->has_value()) << "offered " << (*result)->version;
        break;
    case Outcome::Is::Candidate:
        ASSERT_TRUE(result) << result.error().text;
        // The reads below dereference both layers, so each is asserted first.
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->version, expected.version);
        EXPECT_EQ((*result)->download_url, expected.url);
        EXPECT_EQ((*result)->signature, expected.signature);
        break;
    case Outcome::Is::Failure:
        ASSERT_FALSE(result) << "succeeded";
        EXPECT_EQ(result.error().kind, expected.kind) << result.error().text;
        // Only the beginning has to match, which leaves room for details such as a parser's
        // message after "invalid value for `pub_date`: ". An empty expected text matches any
        // failure.
        EXPECT_TRUE(result.error().text.starts_with(expected.text)) << result.error().text;
        if (c.page_code) {
            EXPECT_EQ(korvel_desktop::update_error_code(result.error()), c.page_code);
        }
        break;
    }
}

// The suite prefix is left empty and the case name becomes the last part of the test name.
// GoogleTest therefore needs names that are unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, QueryFeed, ::testing::ValuesIn(feed_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The plus sign of 1.0.11+abc has to arrive as %2B in the path and in the query, since a bare plus
// in a query is often read as a space. The answer exists only under the exact filled address, so a
// wrong substitution gets no manifest.
TEST(QueryFeedRequest, asks_for_json_with_the_version_percent_encoded) {
    auto& server = ReleaseServer::shared();
    const std::string prefix = server.fresh_target("feed");
    // In the path the parser keeps the braces percent-encoded; in the query they stay.
    const std::string filled = prefix + "/windows-x86_64/1.0.11%2Babc?arch=x86_64&kind=nsis&v=1.0.11%2Babc";
    server.route(filled, Reply(200, manifest_for("1.0.12").dump()));
    const auto client = test_client(
        {server.url(prefix + "/{{target}}-{{arch}}/{{current_version}}?arch={{arch}}&kind={{bundle_type}}&v={{current_version}}")},
        "1.0.11+abc");

    const auto result = run_to_completion(client.query_feed());
    ASSERT_TRUE(result) << result.error().text;
    ASSERT_TRUE(result->has_value());
    const auto requests = server.requests(filled);
    // Exactly one request is required before requests[0] is read, which also shows that the client
    // didn't ask twice.
    ASSERT_EQ(requests.size(), 1u);
    bool accept_json = false;
    for (const auto& header : requests[0]["headers"]) {
        // Each header is a pair of name and value. The name is compared with exact case, and if
        // Accept came twice the last one would decide.
        if (header[0] == "Accept") accept_json = header[1] == "application/json";
    }
    EXPECT_TRUE(accept_json);
}

// The second endpoint offers the higher 1.0.13, so a client that compared all the feeds would
// return that instead of 1.0.12.
TEST(QueryFeedRequest, does_not_ask_later_endpoints_once_one_answers) {
    auto& server = ReleaseServer::shared();
    const std::string first = serve_manifest(manifest_for("1.0.12"));
    const std::string prefix = server.fresh_target("feed");
    server.route(prefix + kFilledFeedPath, Reply(200, manifest_for("1.0.13").dump()));
    const auto client = test_client({first, server.url(prefix + kFeedPathTemplate)});
    const auto result = run_to_completion(client.query_feed());
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->version, "1.0.12");
    // The prefix is fresh, so an empty request log means that this client never contacted the
    // second endpoint.
    EXPECT_TRUE(server.requests(prefix + kFilledFeedPath).empty());
}

// The installer step works from the candidate, so this checks that the release data and the
// client's settings both reach it.
TEST(QueryFeedCandidate, carries_the_release_and_copies_of_the_client_settings) {
    json manifest = manifest_for("1.0.12");
    // The offset matters: midnight at +02:00 is 22:00 UTC on 31 December 2025. That is 1767225600
    // - 7200 = 1767218400 seconds, the number compared below.
    manifest["pub_date"] = "2026-01-01T00:00:00+02:00";
    manifest["notes"] = "Faster start";
    auto settings = test_client_settings({serve_manifest(manifest)});
    settings.installer_args = {"/NCRC"};
    // Kept to compare with the candidate's hook at the end, where equality means the same shared
    // object and not an equal copy.
    const auto hook = settings.pre_install_hook;
    const auto client = *korvel_desktop::build_update_client(settings);

    const auto result = run_to_completion(client.query_feed());
    ASSERT_TRUE(result && result->has_value());
    const auto& found = **result;
    ASSERT_TRUE(found.pub_date);
    EXPECT_EQ(korvel_desktop::unix_seconds(*found.pub_date), 1767218400);
    EXPECT_EQ(found.notes, "Faster start");
    EXPECT_EQ(found.current_version, "1.0.11");
    // The bare system name, without the architecture or bundle type that the manifest's platform
    // keys carry.
    EXPECT_EQ(found.target, "windows");
    EXPECT_EQ(found.product_name, "KORVEL");
    EXPECT_EQ(found.pubkey, "test-public-key");
    EXPECT_EQ(found.install_mode, "passive");
    EXPECT_EQ(found.installer_args, std::vector<std::string>{"/NCRC"});
    EXPECT_EQ(found.start_args, settings.start_args);
    EXPECT_EQ(found.extra_ca_file, settings.extra_ca_file);
    EXPECT_EQ(found.pre_install_hook, hook) << "the hook is shared, not copied";
}

// An empty endpoint list is refused when the client is built, so the endpoint loop never starts
// with nothing to ask.
TEST(UpdateClientBuild, refuses_settings_without_endpoints) {
    const auto client = korvel_desktop::build_update_client(test_client_settings({}));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, UpdateFailureKind::Other);
    EXPECT_EQ(client.error().text, "Updater does not have any endpoints set.");
    EXPECT_EQ(korvel_desktop::update_error_code(client.error()), "failed");
}

}  // namespace
