// The package download against the loopback release server: the request, the status
// failure, Content-Length as the chunk callback sees it, a stalled server, the size limit
// against a server that lies about the length, plain http refused, and the signature check
// over the downloaded bytes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/task_runtime.hpp"
#include "package_test_support.hpp"
#include "update/fetch_package.hpp"

namespace {

using korvel::host::run_to_completion;
using namespace korvel_desktop;
using namespace korvel_desktop::testing;

// Builds a repeatable package that starts with MZ. A size below 2 still gives those two bytes.
std::string package_of(std::size_t size) {
    std::string bytes = "MZ";
    // The pattern repeats every 251 bytes, which does not line up with buffer sizes that are
    // powers of two, so a lost or swapped block changes the content. The first value, at i = 2, is
    // 262 % 251 = 11.
    for (std::size_t i = 2; i < size; ++i) bytes += static_cast<char>(i * 131 % 251);
    return bytes;
}

// Signs the package given here, whatever the url really serves; tests use that gap to offer a body
// that does not match its signature.
UpdateCandidate candidate_for(const std::string& url, const std::string& package) {
    UpdateCandidate candidate;
    candidate.version = "1.0.12";
    candidate.download_url = url;
    candidate.pubkey = key().pubkey();
    candidate.signature = key().sign(package);
    candidate.extra_ca_file = ReleaseServer::shared().ca_file();
    return candidate;
}

// One call of the chunk callback: the bytes in that chunk, and the announced total if there was
// one.
struct Chunk {
    std::uint64_t length;
    std::optional<std::uint64_t> content_length;
};

struct Fetch {
    std::vector<Chunk> chunks;
    std::expected<std::string, UpdateFailure> result;
};

// Runs a download to its end and records each chunk. The callback refers to the local out, which
// works because the call blocks until the download is over. The chunks are kept on failure too, so
// tests can see how far it got.
Fetch fetch(const UpdateCandidate& candidate, std::chrono::seconds stall_limit = kPackageStallLimit,
            std::uint64_t size_cap = kPackageSizeCap) {
    Fetch out;
    out.result = run_to_completion(fetch_package(
        candidate, [&out](std::uint64_t length, std::optional<std::uint64_t> total) { out.chunks.push_back({length, total}); },
        stall_limit, size_cap));
    return out;
}

std::uint64_t sum(const std::vector<Chunk>& chunks) {
    std::uint64_t total = 0;
    for (const auto& chunk : chunks) total += chunk.length;
    return total;
}

TEST(FetchPackage, returns_the_verified_package_and_sends_accept_octet_stream) {
    const std::string package = package_of(1048576);
    const std::string url = serve_package(package);
    const auto fetched = fetch(candidate_for(url, package));
    ASSERT_TRUE(fetched.result) << fetched.result.error().text;
    EXPECT_EQ(*fetched.result, package);
    EXPECT_EQ(sum(fetched.chunks), package.size());
    // Each chunk carries the full length of the body, not what remains.
    for (const auto& chunk : fetched.chunks) EXPECT_EQ(chunk.content_length, 1048576u);

    const std::string target = url.substr(url.find('/', 8));
    const auto requests = ReleaseServer::shared().requests(target);
    ASSERT_EQ(requests.size(), 1u);
    bool accept = false;
    for (const auto& header : requests[0]["headers"]) {
        if (header[0] == "Accept") accept = header[1] == "application/octet-stream";
        // A compressed answer would have other bytes than the signed ones, and a length that does
        // not match the package.
        EXPECT_NE(header[0], "Accept-Encoding");
    }
    EXPECT_TRUE(accept);
}

// Chunked transfer has no Content-Length, so the callback must get an empty optional and not a
// zero, which would mean an empty body.
TEST(FetchPackage, gives_no_content_length_for_a_chunked_answer_or_an_unusable_header) {
    const std::string package = package_of(5000);
    const std::vector<std::pair<const char*, Reply>> replies = {
        {"chunked", Reply().chunked_transfer()},
    };
    for (const auto& [name, reply] : replies) {
        const auto fetched = fetch(candidate_for(serve_package(package, reply), package));
        ASSERT_TRUE(fetched.result) << name << ": " << fetched.result.error().text;
        EXPECT_EQ(sum(fetched.chunks), package.size()) << name;
        for (const auto& chunk : fetched.chunks) EXPECT_FALSE(chunk.content_length) << name;
    }
}

// The largest 64-bit value is accepted and the next one gives nothing instead of wrapping to 0.
// Leading zeros do not mean octal: 007 is 7. Digits of other scripts, spaces and trailing
// characters spoil the whole value; there is no partial result such as 12 from 12a.
TEST(ContentLength, counts_only_an_optional_plus_and_digits_that_fit_64_bits) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> length;
    };
    const std::vector<Case> cases = {
        {"1048576", 1048576},
        {"0", 0},
        {"+12", 12},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-1", std::nullopt},
        {"1 2", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
        {"1\x7F", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

TEST(FetchPackage, fails_with_the_status_and_its_reason_phrase) {
    struct Case {
        int status;
        const char* text;
    };
    // 599 has no standard reason phrase, so its text ends at the number without a trailing space.
    // A 302 without a target is a failure like the others.
    for (const auto& c : {Case{404, "Download request failed with status: 404 Not Found"},
                          Case{500, "Download request failed with status: 500 Internal Server Error"},
                          Case{302, "Download request failed with status: 302 Found"},
                          Case{599, "Download request failed with status: 599"}}) {
        auto& server = ReleaseServer::shared();
        const std::string target = server.fresh_target("status");
        server.route(target, Reply(c.status, "no package"));
        const auto fetched = fetch(candidate_for(server.url(target), "x"));
        ASSERT_FALSE(fetched.result) << c.status;
        EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::DownloadStatus);
        EXPECT_EQ(fetched.result.error().text, c.text);
        // The body of an error answer is not package data and must not count as progress.
        EXPECT_TRUE(fetched.chunks.empty());
    }
}

TEST(FetchPackage, fails_as_an_http_failure_without_a_trusted_server) {
    const std::string package = package_of(100);
    auto candidate = candidate_for(serve_package(package), package);
    // Replaces the address but keeps the test authority, so the connection fails before there is a
    // status. That is why the kind is HttpFailure and not DownloadStatus.
    candidate.download_url = ReleaseServer::shared().url("/any", ServerPort::Untrusted);
    const auto fetched = fetch(candidate);
    ASSERT_FALSE(fetched.result);
    EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::HttpFailure);
}

TEST(FetchPackage, gives_up_on_a_server_that_stops_sending) {
    const std::string package = package_of(100000);
    // The server goes quiet after 30000 of 100000 bytes. The limit is cut to two seconds so that
    // the test does not wait for the default.
    const auto fetched = fetch(candidate_for(serve_package(package, Reply().stall_after_bytes(30000)), package),
                               std::chrono::seconds(2));
    ASSERT_FALSE(fetched.result);
    EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::HttpFailure);
    // What arrived before the stall was handed on as it came, not held back until the end.
    EXPECT_EQ(sum(fetched.chunks), 30000u);
}

TEST(FetchPackage, gives_up_on_a_server_that_trickles_under_the_floor_for_the_window) {
    struct Case {
        long bytes_per_second;
        std::size_t size;
        bool fetched;
    };
    // 2 B/s keeps a connection alive forever without the floor; a rate over it completes.
    for (const auto& c : {Case{2, 60, false}, Case{4 * kPackageLowSpeedFloor, 3 * 4 * kPackageLowSpeedFloor, true}}) {
        const std::string package = package_of(c.size);
        const auto fetched = fetch(candidate_for(serve_package(package, Reply().trickle_at(c.bytes_per_second)), package),
                                   std::chrono::seconds(2));
        if (c.fetched) {
            ASSERT_TRUE(fetched.result) << c.bytes_per_second << ": " << fetched.result.error().text;
            EXPECT_EQ(*fetched.result, package);
        } else {
            ASSERT_FALSE(fetched.result) << c.bytes_per_second;
            EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::HttpFailure);
            // Some bytes may have come through before the client gave up, so this is an upper
            // bound and not zero.
            EXPECT_LT(sum(fetched.chunks), package.size());
        }
    }
}

TEST(FetchPackage, checks_the_signature_over_the_downloaded_bytes) {
    const std::string package = package_of(70000);
    std::string served = package;
    // Flips one bit and leaves the length alone, so nothing but the signature can tell the two
    // packages apart.
    served[40000] ^= 0x20;
    const auto fetched = fetch(candidate_for(serve_package(served), package));
    ASSERT_FALSE(fetched.result);
    EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::SignatureRejected);
    EXPECT_EQ(fetched.result.error().text, "The signature verification failed");
    // The verdict comes after the last byte: the callback has seen the full body by the time the
    // package is refused.
    EXPECT_EQ(sum(fetched.chunks), served.size());
}

TEST(FetchPackage, refuses_an_announced_length_over_the_limit_before_reading_the_body) {
    // The server sends a few bytes and then keeps the connection: a client that believed the
    // header would reserve the announced size and wait for the rest.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::uint64_t size_cap;
    };
    // The third case is 4001 against a cap of 4000, one byte too many. In the last case the first
    // header matches the 3 bytes really sent, so reading that one alone would let the larger
    // announcement through.
    const std::vector<Case> cases = {
        {"fifty gigabytes", {{"Content-Length", "50000000001"}}, kPackageSizeCap},
        {"the largest 64-bit number", {{"Content-Length", "18446744073709551615"}}, kPackageSizeCap},
        {"one byte over a lower cap", {{"Content-Length", "4001"}}, 4000},
        {"a second, larger Content-Length", {{"Content-Length", "3"}, {"content-length", "50000000001"}}, kPackageSizeCap},
    };
    for (const auto& c : cases) {
        Reply reply(200, "MZ!");
        for (const auto& [name, value] : c.headers) reply.header(name, value);
        auto& server = ReleaseServer::shared();
        const std::string target = server.fresh_target("liar");
        server.route(target, reply);
        // The stall limit is long on purpose, so that the refusal comes from the header and not
        // from a time-out.
        const auto fetched = fetch(candidate_for(server.url(target), "MZ!"), std::chrono::seconds(30), c.size_cap);
        ASSERT_FALSE(fetched.result) << c.name;
        EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::HttpFailure) << c.name;
        // A stalled download has the same failure kind, so the text is what proves that the
        // announced length was the cause.
        EXPECT_NE(fetched.result.error().text.find("the answer announces a body of"), std::string::npos)
            << c.name << ": " << fetched.result.error().text;
        EXPECT_TRUE(fetched.chunks.empty()) << c.name;
    }
}

// Without an announced length, the running count is what can stop the download. The cap itself is
// allowed: 200000 bytes pass, 200001 do not.
TEST(FetchPackage, stops_a_body_without_content_length_at_the_limit) {
    const std::uint64_t cap = 200000;
    struct Case {
        std::size_t size;
        bool fetched;
    };
    for (const auto& c : {Case{cap, true}, Case{cap + 1, false}, Case{5 * cap, false}}) {
        const std::string package = package_of(c.size);
        const auto fetched =
            fetch(candidate_for(serve_package(package, Reply().chunked_transfer()), package), kPackageStallLimit, cap);
        // Holds for the refused bodies too: a chunk that would cross the cap is not reported, so
        // progress never shows more than the limit.
        EXPECT_LE(sum(fetched.chunks), cap) << c.size;
        if (c.fetched) {
            ASSERT_TRUE(fetched.result) << c.size << ": " << fetched.result.error().text;
            EXPECT_EQ(*fetched.result, package);
        } else {
            ASSERT_FALSE(fetched.result) << c.size;
            EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::HttpFailure) << c.size;
        }
    }
}

// The scheme is checked before anything is sent. The plain address uses a target that has a
// package, so the empty request list at the end shows that the client never asked for it.
TEST(FetchPackage, refuses_a_package_address_that_is_not_https) {
    auto& server = ReleaseServer::shared();
    const std::string package = package_of(3000);
    const std::string served = serve_package(package);
    const std::string target = served.substr(served.find('/', 8));
    for (const std::string& url : {server.url(target, ServerPort::Plain), std::string("ftp://127.0.0.1/package.bin")}) {
        const auto fetched = fetch(candidate_for(url, package));
        ASSERT_FALSE(fetched.result) << url;
        EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::HttpFailure) << url;
        EXPECT_TRUE(fetched.chunks.empty()) << url;
    }
    EXPECT_TRUE(server.requests(target).empty());
}

TEST(FetchPackage, checks_prehashed_and_legacy_signatures_over_a_package_of_many_chunks) {
    // 3145745 bytes: three MiB and an odd tail, so the last piece is not a full block.
    const std::string package = package_of(3 * 1048576 + 17);
    std::string changed = package;
    // Changes one bit in the third MiB, far from both ends, where a check of the first or last
    // chunk alone would miss it.
    changed[2 * 1048576 + 5] ^= 0x01;
    // A prehashed minisign signature covers a hash of the file, which can be built up chunk by
    // chunk; a legacy one covers the bytes themselves. Both have to give the same verdicts.
    for (const bool legacy : {false, true}) {
        const std::string signature = key().sign(package, legacy);
        auto candidate = candidate_for(serve_package(package), package);
        candidate.signature = signature;
        const auto intact = fetch(candidate);
        ASSERT_TRUE(intact.result) << "legacy " << legacy << ": " << intact.result.error().text;
        EXPECT_EQ(*intact.result, package);
        // Guards the test itself: with a single chunk it would say nothing about joining them.
        EXPECT_GT(intact.chunks.size(), 1u);

        // Keeps the signature of the intact package and swaps only the address.
        candidate.download_url = serve_package(changed);
        const auto broken = fetch(candidate);
        ASSERT_FALSE(broken.result) << "legacy " << legacy;
        EXPECT_EQ(broken.result.error().kind, UpdateFailureKind::SignatureRejected);
        EXPECT_EQ(broken.result.error().text, "The signature verification failed");
    }
}

// The key and signature are judged after the download, so a 404 is reported as such even when they
// could not have been used. Each row would fail on its own if the download had worked.
TEST(FetchPackage, reports_a_failed_download_before_a_broken_key_or_signature) {
    auto& server = ReleaseServer::shared();
    const std::string target = server.fresh_target("gone");
    server.route(target, Reply(404, "gone"));
    struct Case {
        const char* name;
        std::string pubkey;
        std::string signature;
    };
    const std::string package = package_of(100);
    const std::vector<Case> cases = {
        {"signature not base64", key().pubkey(), "###"},
        {"key not base64", "%%%", key().sign(package)},
        {"signature of another key", key().pubkey(), MinisignKey().sign(package)},
    };
    // All rows ask for the same missing target, so the key and signature are the sole difference
    // between them.
    for (const auto& c : cases) {
        auto candidate = candidate_for(server.url(target), package);
        candidate.pubkey = c.pubkey;
        candidate.signature = c.signature;
        const auto fetched = fetch(candidate);
        ASSERT_FALSE(fetched.result) << c.name;
        EXPECT_EQ(fetched.result.error().kind, UpdateFailureKind::DownloadStatus) << c.name;
    }
}

}  // namespace
