// The HTTP client against the loopback https release server.

#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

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

ClientOptions trusting_test_ca(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    ClientOptions options;
    options.extra_ca_file = ReleaseServer::shared().ca_file();
    options.timeout = timeout;
    return options;
}

korvel::support::Result<Response> get(const Client& client, const std::string& url) {
    return run_to_completion(client.get(url, {{"Accept", "application/json"}}));
}

TEST(HttpClient, sends_the_product_user_agent_and_asks_for_no_compression) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("hello");
    server.route(target, Reply(200, "hello").header("X-Test", "yes"));

    const auto response = get(Client(trusting_test_ca()), server.url(target));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(response->body, "hello");
    EXPECT_EQ(response->head.header("x-test"), "yes");

    const auto requests = server.requests(target);
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> headers;
    for (const auto& pair : requests[0]["headers"]) headers[pair[0]] = pair[1];
    EXPECT_EQ(headers["User-Agent"], "korvel-desktop/1.0.11");
    EXPECT_EQ(headers["Accept"], "application/json");
    EXPECT_FALSE(headers.contains("Accept-Encoding"));
}

TEST(HttpClient, follows_ten_redirects_and_refuses_the_eleventh) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("landing");
    server.route(target, Reply(200, "arrived"));
    const Client client(trusting_test_ca());

    const auto ten = get(client, server.url("/redirect/10" + target));
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ(ten->head.status, 200);
    EXPECT_EQ(ten->body, "arrived");
    EXPECT_TRUE(ten->head.header("Location") == std::nullopt) << "headers must be the final answer's";

    const auto eleven = get(client, server.url("/redirect/11" + target));
    ASSERT_FALSE(eleven);
    EXPECT_NE(eleven.error().message.find("redirect"), std::string::npos) << eleven.error().message;
}

TEST(HttpClient, answers_with_any_status_as_a_response) {
    auto& server = ReleaseServer::shared();
    for (const int status : {204, 404, 503}) {
        const auto target = server.fresh_target("status");
        server.route(target, Reply(status, status == 204 ? "" : "nope"));
        const auto response = get(Client(trusting_test_ca()), server.url(target));
        ASSERT_TRUE(response) << status << ": " << response.error().message;
        EXPECT_EQ(response->head.status, status);
    }
}

struct TlsCase {
    const char* name;
    ServerPort port;
    bool trust_test_ca;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class HttpClientTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(HttpClientTls, refuses_a_certificate_it_cannot_verify) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("tls");
    server.route(target, Reply(200, "secret"));
    const auto response = get(Client(GetParam().trust_test_ca ? trusting_test_ca() : ClientOptions{}),
                              server.url(target, GetParam().port));
    ASSERT_FALSE(response) << "status " << response->head.status;
    EXPECT_EQ(response.error().kind, korvel::support::ErrorKind::AccessDenied) << response.error().message;
}

INSTANTIATE_TEST_SUITE_P(, HttpClientTls,
                         ::testing::Values(TlsCase{"another_host_name", ServerPort::WrongHost, true},
                                           TlsCase{"an_unknown_ca", ServerPort::Untrusted, true},
                                           TlsCase{"the_test_ca_not_added", ServerPort::Good, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, gives_up_when_the_answer_takes_longer_than_the_time_out) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("slow");
    server.route(target, Reply(200, "late").delayed(3));
    const auto response = get(Client(trusting_test_ca(std::chrono::milliseconds(300))), server.url(target));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, korvel::support::ErrorKind::Timeout) << response.error().message;
}

TEST(HttpClient, hands_each_body_chunk_to_the_callback_on_the_awaiting_thread) {
    auto& server = ReleaseServer::shared();
    const auto target = server.fresh_target("package");
    const std::string body(300'000, 'x');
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
            off_thread |= std::this_thread::get_id() != caller;
            EXPECT_EQ(head.status, 200);
            EXPECT_EQ(head.header("Content-Length"), std::nullopt);
        }));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(seen, body.size());
    EXPECT_EQ(response->body, body);
    EXPECT_GT(calls, 1);
    EXPECT_FALSE(off_thread);
}

struct ProxyCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> environment;
    bool through_proxy;
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class HttpClientProxy : public ::testing::TestWithParam<ProxyCase> {
protected:
    static constexpr const char* kNames[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                                             "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    void TearDown() override {
        for (const char* name : kNames) unsetenv(name);
    }
};

// The proxy is a port nothing listens on, so a request sent through it cannot connect.
TEST_P(HttpClientProxy, takes_the_proxy_from_the_standard_variables) {
    auto& server = ReleaseServer::shared();  // clears the proxy variables of the test's own environment
    const auto target = server.fresh_target("proxied");
    server.route(target, Reply(200, "direct"));
    for (const auto& [name, value] : GetParam().environment) setenv(name, value, 1);

    const auto response = get(Client(trusting_test_ca()), server.url(target));
    if (GetParam().through_proxy) {
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().code, 7) << response.error().message;  // CURLE_COULDNT_CONNECT
    } else {
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->body, "direct");
    }
}

constexpr const char* kDeadProxy = "http://127.0.0.1:1";

INSTANTIATE_TEST_SUITE_P(
    , HttpClientProxy,
    ::testing::Values(ProxyCase{"HTTPS_PROXY", {{"HTTPS_PROXY", kDeadProxy}}, true},
                      ProxyCase{"https_proxy", {{"https_proxy", kDeadProxy}}, true},
                      ProxyCase{"ALL_PROXY", {{"ALL_PROXY", kDeadProxy}}, true},
                      ProxyCase{"all_proxy", {{"all_proxy", kDeadProxy}}, true},
                      ProxyCase{"HTTP_PROXY_is_not_for_https", {{"HTTP_PROXY", kDeadProxy}}, false},
                      ProxyCase{"NO_PROXY", {{"HTTPS_PROXY", kDeadProxy}, {"NO_PROXY", "127.0.0.1"}}, false},
                      ProxyCase{"no_proxy", {{"ALL_PROXY", kDeadProxy}, {"no_proxy", "localhost,127.0.0.1"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, reports_a_refused_connection) {
    // Nothing listens on port 1.
    const auto response = get(Client(trusting_test_ca()), "https://127.0.0.1:1/feed");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().code, 7) << response.error().message;  // CURLE_COULDNT_CONNECT
}

}  // namespace
