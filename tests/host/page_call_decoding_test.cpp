#include <gtest/gtest.h>

#include <stdexcept>

#include "host/app_core.hpp"
#include "host/page_call_decoding.hpp"
#include "net/glob.hpp"
#include "net/url_pattern.hpp"

namespace korvel::host {
namespace {

using nlohmann::json;

constexpr std::string_view kKey = "the-key";

RequestCallParts good_request(std::string_view path = "/update_progress") {
    RequestCallParts parts;
    parts.method = "POST";
    parts.path = path;
    parts.origin = "http://127.0.0.1:18181";
    parts.invoke_key = kKey;
    parts.content_type = "application/json";
    return parts;
}

BodyReader body_of(std::string body) {
    return [body] { return std::optional<std::string>(body); };
}

TEST(RequestCallDecoding, RefusalsBeforeAdmission) {
    struct Case {
        const char* what;
        RequestCallParts parts;
        int status;
        std::string text;
        std::string allow_origin;
    };
    auto with = [](auto change) {
        RequestCallParts parts = good_request();
        change(parts);
        return parts;
    };
    const std::string origin = "http://127.0.0.1:18181";
    const Case cases[] = {
        {"no Origin", with([](auto& p) { p.origin.reset(); }), 500, "missing Origin header", ""},
        {"Origin not ASCII", with([](auto& p) { p.origin = "http://h\xff/"; }), 500, "Origin header value must be a string", ""},
        {"Origin with a control", with([](auto& p) { p.origin = "http://h\t/"; }), 500, "Origin header value must be a string", ""},
        {"Origin not a URL", with([](auto& p) { p.origin = "null"; }), 500, "Origin header is not a valid URL", ""},
        {"GET", with([](auto& p) { p.method = "GET"; }), 405, "the request channel takes POST only", origin},
        {"no method", with([](auto& p) { p.method.reset(); }), 405, "the request channel takes POST only", origin},
        {"no key", with([](auto& p) { p.invoke_key.reset(); }), 400, "the request channel takes JSON calls of the bridge only", origin},
        {"plain text", with([](auto& p) { p.content_type = "text/plain"; }), 400,
         "the request channel takes JSON calls of the bridge only", origin},
        {"cut escape", with([](auto& p) { p.path = "/open%5"; }), 400,
         "the command name in the request path is not percent-encoded text", origin},
        {"lone percent", with([](auto& p) { p.path = "/%"; }), 400,
         "the command name in the request path is not percent-encoded text", origin},
        {"not hex", with([](auto& p) { p.path = "/%G1"; }), 400,
         "the command name in the request path is not percent-encoded text", origin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = decode_request_call(c.parts, kKey, body_of("{}"));
        auto* refused = std::get_if<RefusedCall>(&decoded);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->status, c.status);
        EXPECT_EQ(refused->text, c.text);
        EXPECT_EQ(refused->allow_origin, c.allow_origin);
    }
}

TEST(RequestCallDecoding, AWrongKeyIsDroppedBeforeTheBodyIsRead) {
    auto parts = good_request();
    parts.invoke_key = "forged";
    bool read = false;
    auto decoded = decode_request_call(parts, kKey, [&] {
        read = true;
        return std::optional<std::string>("{}");
    });
    auto* dropped = std::get_if<DroppedCall>(&decoded);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->reason, "wrong invoke key from http://127.0.0.1:18181");
    EXPECT_FALSE(read);
}

TEST(RequestCallDecoding, ABodyOverTheLimitIsRefused) {
    auto decoded = decode_request_call(good_request(), kKey, [] { return std::optional<std::string>(); });
    auto* refused = std::get_if<RefusedCall>(&decoded);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->status, 413);
    EXPECT_EQ(refused->text, "the call's arguments are too large");
}

TEST(RequestCallDecoding, CommandNamesAreDecodedByteForByte) {
    const std::pair<std::string_view, std::string> cases[] = {
        {"/update_progress", "update_progress"},
        {"/open%5Fexternal", "open_external"},
        {"/window%7ctitle", "window|title"},
        {"/%FF", "\xff"},
        {"/a%00b", std::string("a\0b", 3)},
        {"/", ""},
        {"", ""},
    };
    for (const auto& [path, name] : cases) {
        auto decoded = decode_request_call(good_request(path), kKey, body_of("{\"active\":true}"));
        auto* call = std::get_if<RawPageCall>(&decoded);
        ASSERT_NE(call, nullptr) << path;
        EXPECT_EQ(call->command, name);
        EXPECT_EQ(call->body, "{\"active\":true}");
        EXPECT_EQ(call->caller_address, "http://127.0.0.1:18181");
        EXPECT_TRUE(call->body_is_json);
    }
}

TEST(MessageCallDecoding, OnlyWellFormedMessagesWithTheKeyAreCalls) {
    struct Case {
        std::string message;
        std::string dropped;  // empty: refused as too large
    };
    const Case cases[] = {
        {"", "not a bridge message"},
        {"{\"key\":", "not a bridge message"},
        {"[]", "not a bridge message"},
        {"\"text\"", "not a bridge message"},
        {R"({"key":"the-key","cmd":"x","args":"{}"})", "not a bridge message"},
        {R"({"key":1,"cmd":"x","args":"{}","url":"u"})", "not a bridge message"},
        {R"({"key":"the-key","cmd":["x"],"args":"{}","url":"u"})", "not a bridge message"},
        {R"({"key":"the-key","cmd":"x","args":{},"url":"u"})", "not a bridge message"},
        {R"({"key":"the-key","cmd":"x","too_large":"yes","url":"u"})", "not a bridge message"},
        {R"({"key":"forged","cmd":"x","args":"{}","url":"u"})", "wrong invoke key"},
        {R"({"key":"forged","cmd":"x","too_large":true,"url":"u"})", "wrong invoke key"},
        {R"({"key":"the-key","cmd":"x","too_large":true,"url":"u"})", ""},
        {R"({"key":"the-key","cmd":"x","args":")" + std::string(kMaxCallArguments + 1, 'a') + R"(","url":"u"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 80));
        auto decoded = decode_message_call(c.message, kKey);
        if (c.dropped.empty()) {
            auto* refused = std::get_if<RefusedCall>(&decoded);
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(refused->text, "the call's arguments are too large");
        } else {
            auto* dropped = std::get_if<DroppedCall>(&decoded);
            ASSERT_NE(dropped, nullptr);
            EXPECT_EQ(dropped->reason, c.dropped);
        }
    }
    auto decoded = decode_message_call(
        R"({"key":"the-key","cmd":"update_progress","args":"{\"a\":1}","url":"http://127.0.0.1:18181/x?y#z"})", kKey);
    auto* call = std::get_if<RawPageCall>(&decoded);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->command, "update_progress");
    EXPECT_EQ(call->body, "{\"a\":1}");
    EXPECT_EQ(call->caller_address, "http://127.0.0.1:18181/x?y#z");
}

// Admission and the handler, as the bridge runs them on a decoded call.
class PageCallAnswers : public testing::Test {
protected:
    PageCallAnswers() : core(std::make_shared<AppCore>(nullptr)) {
        CommandGrant grant;
        grant.origin = EmbeddedOrigin{};
        grant.window_patterns.push_back(std::make_shared<net::Glob>(*net::Glob::compile("main")));
        core->config.permission_table.allowed["throws"].push_back(grant);
        core->config.permission_table.allowed["open_external"].push_back(grant);
        core->config.permission_table.allowed["app|name"].push_back(grant);
        core->config.settings.product_name = "KORVEL";
        core->command_handler = [](CommandCall call) {
            if (call.command == "throws") throw std::runtime_error("no such state");
            auto url = read_string_arg(call, "url");
            if (!url) call.reply.reject(url.error());
            return true;
        };
    }

    std::vector<std::pair<bool, std::string>> call(std::string command, std::string body,
                                                   std::string caller = "korvel://localhost") {
        std::vector<std::pair<bool, std::string>> answers;
        RawPageCall raw;
        raw.command = std::move(command);
        raw.body = std::move(body);
        raw.caller_address = std::move(caller);
        raw.respond = [&](bool ok, std::string payload) { answers.emplace_back(ok, std::move(payload)); };
        core->handle_page_call("main", std::move(raw));
        return answers;
    }

    std::shared_ptr<AppCore> core;
};

TEST_F(PageCallAnswers, EveryMalformedCallIsAnsweredOnceWithAJsonText) {
    struct Case {
        std::string command, body, caller;
        std::string failure;
    };
    const Case cases[] = {
        {"\xff", "{}", "korvel://localhost", "Command \xef\xbf\xbd not allowed by ACL"},
        {"a\xc3(", "{}", "korvel://localhost", "Command a\xef\xbf\xbd( not allowed by ACL"},
        {"open_external", "{}", "not a url", "Origin header is not a valid URL"},
        {"open_external", "{\"url\":\"\xff\"}", "korvel://localhost", "invalid JSON arguments for command open_external"},
        {"open_external", "{\"url\":1}", "korvel://localhost",
         "invalid args `url` for command `open_external`: invalid type: integer `1`, expected a string"},
        {"throws", "{}", "korvel://localhost", "the call could not be handled: no such state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        auto answers = call(c.command, c.body, c.caller);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].first);
        auto text = json::parse(answers[0].second, nullptr, false);
        ASSERT_TRUE(text.is_string()) << answers[0].second;
        EXPECT_EQ(text.get<std::string>(), c.failure);
    }
}

TEST_F(PageCallAnswers, DeeplyNestedArgumentsOfAPageFunctionDoNotExhaustTheStack) {
    std::string deep(1'000'000, '[');
    deep += std::string(1'000'000, ']');
    auto answers = call("app|name", deep);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(true, std::string("\"KORVEL\"")));
}


TEST_F(PageCallAnswers, ARemoteGrantAdmitsOnlyTheAddressesItsPatternMatches) {
    CommandGrant remote;
    remote.origin = RemoteOrigin{"http://127.0.0.1:18181/*", std::make_shared<net::UrlPattern>(
                                                                 *net::UrlPattern::compile("http://127.0.0.1:18181/*"))};
    remote.window_patterns.push_back(std::make_shared<net::Glob>(*net::Glob::compile("main")));
    core->config.permission_table.allowed["backend_only"].push_back(remote);
    core->command_handler = [](CommandCall call) {
        call.reply.resolve(nlohmann::json("admitted"));
        return true;
    };
    struct Case {
        const char* caller;
        bool admitted;
    } cases[] = {
        {"http://127.0.0.1:18181/", true},
        {"http://127.0.0.1:18181/app/page?x=1", true},
        {"http://127.0.0.1:18182/", false},
        {"https://127.0.0.1:18181/", false},
        {"http://localhost:18181/", false},
        {"https://app.korvel.example/", false},
        {"korvel://localhost", false},  // the embedded origin holds no remote grant
    };
    for (const auto& c : cases) {
        auto answers = call("backend_only", "{}", c.caller);
        ASSERT_EQ(answers.size(), 1u) << c.caller;
        EXPECT_EQ(answers[0].first, c.admitted) << c.caller << ": " << answers[0].second;
        if (!c.admitted) {
            EXPECT_EQ(answers[0].second, "\"Command backend_only not allowed by ACL\"") << c.caller;
        }
    }
}

}  // namespace
}  // namespace korvel::host
