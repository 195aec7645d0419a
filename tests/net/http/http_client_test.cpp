// The HTTP client against the loopback https release server, in both forms; what differs
// between them (the library's codes, where the system's proxy comes from) is in each form's
// http_client_form.hpp.

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "http_client_form.hpp"
#include "host/task_runtime.hpp"
#include "net/http/http_client.hpp"
#include "tests/fixtures/release_server.hpp"

namespace {

using korvel::host::run_to_completion;
using korvel::net::http::Client;
using korvel::net::http::ClientOptions;
using korvel::net::http::Response;
using korvel_desktop::testing::ReleaseServer;
using korvel_desktop::testing::Reply;
using korvel_desktop::testing::ServerPort;
using namespace http_client_form;

// Options for a client that accepts the release server's certificate. Without an argument, timeout
// is set to no value.
ClientOptions trusting_test_ca(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    ClientOptions options;
    options.extra_ca_file = ReleaseServer::shared().ca_file();
    options.timeout = timeout;
    return options;
}

// Blocks the test's thread until the answer is complete or has failed. The request itself runs
// through run_to_completion, so this helper must not be called on a thread that drives the task
// runtime.
korvel::support::Result<Response> get(const Client& client, const std::string& url) {
    return run_to_completion(client.get(url, {{"Accept", "application/json"}}));
}

TEST(HttpClient, sends_the_product_user_agent_and_asks_for_no_compression) {
    auto& server = ReleaseServer::shared();
    // The server is shared between tests, so each one works on a target of its own and asks only
    // for the requests made to it.
    const auto target = server.fresh_target("hello");
    server.route(target, Reply(200, "hello").header("X-Test", "yes"));

    const auto response = get(Client(trusting_test_ca()), server.url(target));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(response->body, "hello");
    // Asked for in lower case although the server sends X-Test: header names are compared without
    // regard to case.
    EXPECT_EQ(response->head.header("x-test"), "yes");

    const auto requests = server.requests(target);
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> headers;
    // Each recorded header is a name and value pair; if a name came twice, the map would keep the
    // last value.
    for (const auto& pair : requests[0]["headers"]) headers[pair[0]] = pair[1];
    EXPECT_EQ(headers["User-Agent"], "korvel-desktop/1.0.11");
    EXPECT_EQ(headers["Accept"], "application/json");
    // Checked with contains because the index operator used above would insert the missing name.
    EXPECT_FALSE(headers.contains("Accept-Encoding"));
}

TEST(HttpClient, follows_ten_redirects_and_refuses_the_eleventh) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("landing");
    server.route(target, Reply(200, "arrived"));
    const Client client(trusting_test_ca());

    // The number in the path is how many redirects the server plays before it sends the client on
    // to the target that follows.
    const auto ten = get(client, server.url("/redirect/10" + target));
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ(ten->head.status, 200);
    EXPECT_EQ(ten->body, "arrived");
    EXPECT_TRUE(ten->head.header("Location") == std::nullopt) << "headers must be the final answer's";

    const auto eleven = get(client, server.url("/redirect/11" + target));
    // Going over the limit is an error, not a response carrying the status of the last redirect.
    ASSERT_FALSE(eleven);
    EXPECT_NE(eleven.error().message.find("redirect"), std::string::npos) << eleven.error().message;
}

TEST(HttpClient, answers_with_any_status_as_a_response) {
    auto& server = ReleaseServer::shared();
    for (const int status : {204, 404, 503}) {
        const auto target = server.fresh_target("status");
        // A 204 answer has no body by the HTTP rules, so the route gives it none.
        server.route(target, Reply(status, status == 204 ? "" : "nope"));
        const auto response = get(Client(trusting_test_ca()), server.url(target));
        ASSERT_TRUE(response) << status << ": " << response.error().message;
        EXPECT_EQ(response->head.status, status);
    }
}

// One way for the server's certificate to fail the check: the port chooses the certificate, and
// trust_test_ca whether the client knows the CA that the tests add.
struct TlsCase {
    const char* name;
    ServerPort port;
    bool trust_test_ca;
    bool request_stays_unsent;  // the refusal comes before the request's bytes leave
};

// GoogleTest finds this by argument type and prints the case by its name; otherwise it would dump
// the bytes of the struct.
void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class HttpClientTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(HttpClientTls, refuses_a_certificate_it_cannot_verify) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("tls");
    server.route(target, Reply(200, "secret"));
    // Default options leave out the test CA, so the certificate on the good port has no known
    // issuer either.
    const auto response = get(Client(GetParam().trust_test_ca ? trusting_test_ca() : ClientOptions{}),
                              server.url(target, GetParam().port));
    ASSERT_FALSE(response) << "status " << response->head.status;
    EXPECT_EQ(response.error().kind, korvel::support::ErrorKind::AccessDenied) << response.error().message;
    // Whether the request has left before the refusal depends on the case and, for an unknown CA,
    // on the form of the client. The server's record is checked only where the refusal must come
    // first.
    if (GetParam().request_stays_unsent) {
        EXPECT_TRUE(server.requests(target).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , HttpClientTls,
    ::testing::Values(TlsCase{"another_host_name", ServerPort::WrongHost, true, true},
                      TlsCase{"an_unknown_ca", ServerPort::Untrusted, true, kAddedCaCheckedBeforeSending},
                      TlsCase{"the_test_ca_not_added", ServerPort::Good, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, gives_up_when_the_answer_takes_longer_than_the_time_out) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("slow");
    server.route(target, Reply(200, "late").delayed(3));
    // Limits the request as a whole to 300 ms. The two stall tests further down leave this unset
    // and limit the pace of the transfer instead.
    const auto response = get(Client(trusting_test_ca(std::chrono::milliseconds(300))), server.url(target));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, korvel::support::ErrorKind::Timeout) << response.error().message;
}

TEST(HttpClient, refuses_a_redirect_from_https_to_http) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("downgraded");
    // This route would answer with 200 if it were reached, so a client that followed the redirect
    // would get a response and fail the test.
    server.route(target, Reply(200, "plain"));
    const auto from = server.fresh_target("downgrade");
    server.route(from, Reply(302).header("Location", server.url(target, ServerPort::Plain)));

    const auto response = get(Client(trusting_test_ca()), server.url(from));
    ASSERT_FALSE(response) << "status " << response->head.status;
    // The error alone would not show when the client stopped; the empty record shows that nothing
    // was sent over plain HTTP.
    EXPECT_TRUE(server.requests(target).empty());
}

// The two ways a body over the limit can come to light: from the announced length, or by counting
// what arrives.
struct BodyLimitCase {
    const char* name;
    bool chunked;  // no Content-Length: the client sees the excess only as it arrives
};

void PrintTo(const BodyLimitCase& c, std::ostream* os) { *os << c.name; }

class HttpClientBodyLimit : public ::testing::TestWithParam<BodyLimitCase> {};

TEST_P(HttpClientBodyLimit, fails_an_answer_over_the_body_limit_whatever_its_status) {
    auto& server = ReleaseServer::shared();
    for (const int status : {200, 404}) {
        const auto target = server.fresh_target("large");
        // Three times the limit set below. The 404 round shows that the body of an error status is
        // limited as well.
        Reply reply(status, std::string(300'000, 'x'));
        if (GetParam().chunked) reply.chunked_transfer();
        server.route(target, reply);
        auto options = trusting_test_ca();
        options.max_body_bytes = 100'000;
        std::size_t handed = 0;
        const Client client(std::move(options));
        const auto response = run_to_completion(client.get(
            server.url(target), {}, [&](std::string_view chunk, const korvel::net::http::ResponseHead&) {
                // Counts what reached the callback before the failure. A chunked answer may hand
                // over up to 100,000 bytes, while an announced one must hand over none.
                handed += chunk.size();
            }));
        ASSERT_FALSE(response) << status << ": status " << response->head.status;
        EXPECT_NE(response.error().message.find("limit"), std::string::npos) << response.error().message;
        // An announced excess is refused before any of the body is read.
        EXPECT_LE(handed, GetParam().chunked ? 100'000u : 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(, HttpClientBodyLimit,
                         ::testing::Values(BodyLimitCase{"announced", false}, BodyLimitCase{"streamed", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, ends_a_transfer_that_stops_sending_after_the_stall_limit) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("stalled");
    const auto file = server.directory() / "stalled.bin";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the server is told to send it.
    std::ofstream(file, std::ios::binary) << std::string(200'000, 'p');
    // The server sends 50,000 of the 200,000 bytes and then falls silent with the answer
    // unfinished.
    server.route(target, Reply(200).file(file).stall_after_bytes(50'000));
    auto options = trusting_test_ca();
    options.stall_limit = std::chrono::seconds(1);

    const auto response = get(Client(std::move(options)), server.url(target));
    ASSERT_FALSE(response) << "status " << response->head.status;
    EXPECT_EQ(response.error().kind, korvel::support::ErrorKind::Timeout) << response.error().message;
}

TEST(HttpClient, ends_a_transfer_that_stays_under_the_low_speed_floor) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("trickled");
    const auto file = server.directory() / "trickled.bin";
    std::ofstream(file, std::ios::binary) << std::string(20'000, 't');
    // 200 bytes a second would take 100 s; the floor ends it after the first window.
    server.route(target, Reply(200).file(file).trickle_at(200));
    auto options = trusting_test_ca();
    options.stall_limit = std::chrono::seconds(3);
    // Bytes keep arriving here, so a limit on silence alone would never trigger. The pace of 200
    // stays below the floor of 1024 for the whole three-second window, and that counts as a stall.
    options.low_speed_floor = 1024;

    const auto response = get(Client(std::move(options)), server.url(target));
    ASSERT_FALSE(response) << "status " << response->head.status;
    EXPECT_EQ(response.error().kind, korvel::support::ErrorKind::Timeout) << response.error().message;
}

TEST(HttpClient, hands_each_body_chunk_to_the_callback_on_the_awaiting_thread) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("package");
    const std::string body(300'000, 'x');
    // Chunked transfer announces no length, which is why the callback below expects no
    // Content-Length in the head.
    server.route(target, Reply(200, body).chunked_transfer());

    std::size_t seen = 0;
    int calls = 0;
    bool off_thread = false;
    const auto caller = std::this_thread::get_id();
    const Client client(trusting_test_ca());
    const auto response = run_to_completion(
        client.get(server.url(target), {}, [&](std::string_view chunk, const korvel::net::http::ResponseHead& head) {
            seen += chunk.size();
            ++calls;
            // Collected with |= so that a single call on another thread is remembered, however
            // many correct ones follow.
            off_thread |= std::this_thread::get_id() != caller;
            EXPECT_EQ(head.status, 200);
            EXPECT_EQ(head.header("Content-Length"), std::nullopt);
        }));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(seen, body.size());
    // The callback does not take the body away: the response still holds all of it.
    EXPECT_EQ(response->body, body);
    // More than one call shows that the body is handed over in pieces, not once at the end.
    EXPECT_GT(calls, 1);
    EXPECT_FALSE(off_thread);
}

class HttpClientProxy : public ::testing::TestWithParam<ProxyCase> {
protected:
    // Runs even when an assertion has ended the test early, so a proxy set for one case does not
    // reach the next.
    void TearDown() override { clear_proxy(); }
};

// The proxy is a port nothing listens on, so a request sent through it cannot connect.
TEST_P(HttpClientProxy, takes_the_system_proxy) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("proxied");
    server.route(target, Reply(200, "direct"));
    // Set before the client is created, so the proxy is in place whenever the client looks for it.
    use_proxy(GetParam(), server);

    const auto response = get(Client(trusting_test_ca()), server.url(target));
    if (GetParam().through_proxy) {
        ASSERT_FALSE(response);
        // The code is the library's own, so each form of the client supplies the value to compare
        // with.
        EXPECT_EQ(response.error().code, kCouldNotConnect) << response.error().message;
    } else {
        ASSERT_TRUE(response) << response.error().message;
        // This body comes from the release server itself, so the request cannot have gone to the
        // dead proxy port.
        EXPECT_EQ(response->body, "direct");
    }
}

INSTANTIATE_TEST_SUITE_P(, HttpClientProxy, ::testing::ValuesIn(proxy_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, reports_a_refused_connection) {
    // Nothing listens on port 1.
    const auto response = get(Client(trusting_test_ca()), "https://127.0.0.1:1/feed");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, kCouldNotConnect) << response.error().message;
}

TEST(HttpClient, reports_a_host_that_does_not_resolve_as_not_found) {
    // .invalid never resolves (RFC 6761); the tests run with no network but loopback.
    const auto response = get(Client(trusting_test_ca()), "https://korvel-test.invalid/feed");
    ASSERT_FALSE(response);
    // Compared by kind and not by library code, so the same expectation holds for both forms of
    // the client.
    EXPECT_EQ(response.error().kind, korvel::support::ErrorKind::NotFound) << response.error().message;
}

}  // namespace
