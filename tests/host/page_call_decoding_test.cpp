/*
 * Follows a page's call from raw transport to its answer. The first tests feed request parts and
 * bridge messages to two decoders and look at which of three outcomes comes back: a call to run, a
 * refusal with a text, or a drop with a reason. A short group pins how long text is cut before it
 * is echoed. The fixture at the end starts after decoding: it hands a raw call to the core, which
 * admits it by window and caller address and answers through the call's respond function.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/app_core.hpp"
#include "host/echoed_text.hpp"
#include "host/page_call_decoding.hpp"
#include "net/glob.hpp"
#include "net/url_pattern.hpp"

namespace korvel::host {
namespace {

using nlohmann::json;

constexpr std::string_view kKey = "the-key";

// Builds a call that decodes without complaint, so a test can spoil one part and know that the
// outcome comes from there. The arguments %7B%7D decode to {}, an empty object.
RequestCallParts good_request(std::string_view path = "/update_progress") {
    RequestCallParts parts;
    parts.method = "POST";
    parts.path = path;
    parts.origin = "http://127.0.0.1:18181";
    parts.invoke_key = kKey;
    parts.content_type = "application/json";
    parts.arguments = "%7B%7D";
    return parts;
}

// Each row spoils one part of a good call. With a bad Origin the refusal is a 500 and allow_origin
// stays empty, as there is no usable origin to name; once the Origin holds, the refusal carries
// it, which a browser needs before it lets the page read the answer.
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
        {"no arguments header", with([](auto& p) { p.arguments.reset(); }), 400,
         "the request channel takes JSON calls of the bridge only", origin},
        {"arguments with a cut escape", with([](auto& p) { p.arguments = "%7B%7"; }), 400,
         "the call's arguments are not percent-encoded text", origin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = decode_request_call(c.parts, kKey);
        auto* refused = std::get_if<RefusedCall>(&decoded);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->status, c.status);
        EXPECT_EQ(refused->text, c.text);
        EXPECT_EQ(refused->allow_origin, c.allow_origin);
    }
}

// Missing arguments alone would bring a 400 refusal, so a dropped result shows that the key
// comparison comes first. An absent key is another matter: the table above expects a refusal with
// a text for it.
TEST(RequestCallDecoding, AWrongKeyIsDroppedWhateverTheRestOfTheCall) {
    auto parts = good_request();
    parts.invoke_key = "forged";
    parts.arguments.reset();
    auto decoded = decode_request_call(parts, kKey);
    auto* dropped = std::get_if<DroppedCall>(&decoded);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->reason, "wrong invoke key from http://127.0.0.1:18181");
}

// A command name is decoded no further than one byte past its bound (admission refuses it by
// those bytes), and arguments past theirs are refused.
TEST(RequestCallDecoding, LongNamesAreCutAndLongArgumentsRefused) {
    const std::string name(kMaxCommandName, 'n');
    // %6E is the letter n, so this path spells twice the bound in letters but takes six times the
    // bound in bytes. It passes only if the decoder counts decoded bytes, not characters of the
    // path.
    const std::string escaped_name = [] {
        std::string path = "/";
        for (std::size_t i = 0; i < 2 * kMaxCommandName; ++i) path += "%6E";
        return path;
    }();
    struct Case {
        const char* what;
        std::string path, arguments;
        int status;  // 0: a call of the name command
        std::string command;
    };
    // A long name still gives a call, and its one extra byte lets admission tell a name that was
    // too long from one that just fits. Long arguments end in 413 instead. An escape spends three
    // bytes on one, so more than 3 * kMaxCallArguments encoded bytes cannot decode to something
    // within the limit.
    const Case cases[] = {
        {"the longest name", "/" + name, "%7B%7D", 0, name},
        {"a name one byte too long", "/" + name + "n", "%7B%7D", 0, name + "n"},
        {"a 20 MiB path", "/" + std::string(20 << 20, 'n'), "%7B%7D", 0, name + "n"},
        {"a long name of escapes", escaped_name, "%7B%7D", 0, name + "n"},
        // What follows the bound is never decoded, so a bad escape there goes unseen.
        {"a bad escape past the bound", "/" + name + "nn%G1", "%7B%7D", 0, name + "n"},
        {"arguments at the limit", "/x", std::string(kMaxCallArguments, '1'), 0, "x"},
        {"arguments one byte over", "/x", std::string(kMaxCallArguments + 1, '1'), 413, ""},
        {"encoded arguments over three times the limit", "/x", std::string(3 * kMaxCallArguments + 1, '1'), 413, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parts = good_request(c.path);
        parts.arguments = c.arguments;
        auto decoded = decode_request_call(parts, kKey);
        if (c.status == 0) {
            auto* call = std::get_if<RawPageCall>(&decoded);
            ASSERT_NE(call, nullptr);
            EXPECT_EQ(call->command, c.command);
            continue;
        }
        auto* refused = std::get_if<RefusedCall>(&decoded);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->status, c.status);
        EXPECT_EQ(refused->text, "the call's arguments are too large");
    }
}

// The address has kMaxPageAddress + 15 bytes: 7 for the scheme, the run of h, and 8 for the
// ending. It is answered like a malformed one, and the long text is not sent back as allow_origin.
TEST(RequestCallDecoding, AnOverLongOriginIsNoValidUrl) {
    auto parts = good_request();
    std::string origin = "http://" + std::string(kMaxPageAddress, 'h') + ".example";
    parts.origin = origin;
    auto decoded = decode_request_call(parts, kKey);
    auto* refused = std::get_if<RefusedCall>(&decoded);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text, "Origin header is not a valid URL");
    EXPECT_EQ(refused->allow_origin, "");
}

TEST(RequestCallDecoding, CommandNamesAreDecodedByteForByte) {
    // Hex digits count in either case, as %5F and %7c show. The result need not be text: %FF
    // leaves a byte that is not UTF-8, and %00 a zero byte, for which the expected string needs
    // its explicit length 3, since a plain literal would end after the a. An empty path and a bare
    // slash both decode to a call with an empty name.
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
        auto parts = good_request(path);
        parts.arguments = "%7B%22active%22:true%7d";
        auto decoded = decode_request_call(parts, kKey);
        auto* call = std::get_if<RawPageCall>(&decoded);
        ASSERT_NE(call, nullptr) << path;
        EXPECT_EQ(call->command, name);
        EXPECT_EQ(call->body, "{\"active\":true}");
        EXPECT_EQ(call->caller_address, "http://127.0.0.1:18181");
        EXPECT_TRUE(call->body_is_json);
    }
}

// Rows with the right key but a missing or mistyped field are dropped as no bridge message. A
// forged key is dropped even when too_large is set, so the key counts before the size. With
// too_large set to true, args may be absent: the sender can report arguments it left out and still
// get the refusal.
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
    // args is a JSON string that itself holds JSON, so one level of escaping comes off on the way
    // to body. The url is kept whole, with path, query and fragment.
    auto decoded = decode_message_call(
        R"({"key":"the-key","cmd":"update_progress","args":"{\"a\":1}","url":"http://127.0.0.1:18181/x?y#z"})", kKey);
    auto* call = std::get_if<RawPageCall>(&decoded);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->command, "update_progress");
    EXPECT_EQ(call->body, "{\"a\":1}");
    EXPECT_EQ(call->caller_address, "http://127.0.0.1:18181/x?y#z");
}

TEST(MessageCallDecoding, AnOverLongAddressIsRefusedAndALongKeyIsOnlyWrong) {
    auto message = [](std::string key, std::string url) {
        return json{{"key", key}, {"cmd", "update_progress"}, {"args", "{}"}, {"url", url}}.dump();
    };
    const std::string url = "http://127.0.0.1:18181/";
    // url is 23 bytes long, and the padding fills it up to exactly kMaxPageAddress, the longest
    // address still accepted.
    auto decoded = decode_message_call(message(std::string(kKey), url + std::string(kMaxPageAddress - url.size(), 'p')),
                                       kKey);
    ASSERT_NE(std::get_if<RawPageCall>(&decoded), nullptr);

    // Now 23 bytes over the limit. With the right key this brings a refusal with its own text; the
    // last case adds one character to the key, and then the wrong key decides and the address goes
    // unmentioned.
    decoded = decode_message_call(message(std::string(kKey), url + std::string(kMaxPageAddress, 'p')), kKey);
    auto* refused = std::get_if<RefusedCall>(&decoded);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->text, "the calling page's address is too long");

    decoded = decode_message_call(message(std::string(kKey) + "0", url + std::string(kMaxPageAddress, 'p')), kKey);
    auto* dropped = std::get_if<DroppedCall>(&decoded);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->reason, "wrong invoke key");
}

TEST(EchoedText, KeepsShortTextAndCutsLongTextAtACharacterBoundary) {
    const std::string a127(127, 'a'), a128(128, 'a');
    // The limit is 128 bytes, and the ellipsis comes on top of it. After 127 letters, byte 128 is
    // the first half of the accented e, so the cut moves back to 127; the euro sign after 126
    // letters moves it back to 126. After 124 letters the four-byte emoji ends exactly at 128 and
    // stays. The run of 0x80 bytes has no character start to go back to, so it is cut at 128
    // instead of shrinking to nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {a128, a128},
        {a128 + "a", a128 + "\u2026"},
        {a128.substr(2) + "\u00e9", a128.substr(2) + "\u00e9"},
        {a127 + "\u00e9!", a127 + "\u2026"},            // the two-byte letter straddles the cut
        {a128.substr(2) + "\u20ac" + "b", a128.substr(2) + "\u2026"},  // so does the three-byte sign
        {a128.substr(3) + "\U0001F600" + "b", a128.substr(3) + "\u2026"},
        {a128.substr(4) + "\U0001F600" + "b", a128.substr(4) + "\U0001F600\u2026"},
        {std::string(200, '\x80'), std::string(128, '\x80') + "\u2026"},  // not UTF-8: cut where it is
    };
    for (const auto& [text, echoed] : cases) {
        EXPECT_EQ(echoed_text(text), echoed) << text.size();
    }
}

// Admission and the handler, as the bridge runs them on a decoded call.
class PageCallAnswers : public testing::Test {
protected:
    // Grants three commands to embedded pages in the window main. Tests that need another name or
    // a remote caller add their own entry to the table.
    PageCallAnswers() : core(std::make_shared<AppCore>(nullptr)) {
        CommandGrant grant;
        grant.origin = EmbeddedOrigin{};
        grant.window_patterns.push_back(std::make_shared<net::Glob>(*net::Glob::compile("main")));
        core->config.permission_table.allowed["throws"].push_back(grant);
        core->config.permission_table.allowed["open_external"].push_back(grant);
        core->config.permission_table.allowed["app|name"].push_back(grant);
        core->config.settings.product_name = "KORVEL";
        // Answers only when url cannot be read; a readable url leaves the call unanswered, so
        // tests that send open_external expect a failure. "throws" leaves by an exception without
        // touching the reply, and the core has to turn that into a rejection.
        core->command_handler = [](CommandCall call) {
            if (call.command == "throws") throw std::runtime_error("no such state");
            auto url = read_string_arg(call, "url");
            if (!url) call.reply.reject(url.error());
            return true;
        };
    }

    // Sends one call from the window main and returns the answers given by the time
    // handle_page_call returns. respond writes to the local list by reference, so a command used
    // here must answer at once. Keeping a list rather than one value makes a missing or second
    // answer show in its size.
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
    // The failure travels as JSON, so bytes that are not UTF-8 must be replaced: 0xFF becomes EF
    // BF BD, the replacement character. In the second row just the stray lead byte is replaced and
    // the bracket after it stays. The last two rows get past admission and fail in the handler,
    // one by its own rejection, one by an exception whose message ends up in the text.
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

TEST_F(PageCallAnswers, ANameOverTheBoundIsRefusedWithItsFirstBytesOnly) {
    // Even a table that held such a name would not admit it.
    const std::string name(kMaxCommandName + 1, 'n');
    core->config.permission_table.allowed[name] = core->config.permission_table.allowed["open_external"];
    for (const std::string& sent : {name, name + std::string(1 << 20, 'n')}) {
        auto answers = call(sent, "{}");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_FALSE(answers[0].first);
        EXPECT_EQ(json::parse(answers[0].second).get<std::string>(),
                  "Command " + std::string(kMaxEchoedText, 'n') + "\u2026 not allowed by ACL");
    }
    // A name exactly at the bound is refused for having no entry in the table, not for its length,
    // and so comes back in full, without the ellipsis.
    auto answers = call(std::string(kMaxCommandName, 'n'), "{}");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(json::parse(answers[0].second).get<std::string>(),
              "Command " + std::string(kMaxCommandName, 'n') + " not allowed by ACL");
}

TEST_F(PageCallAnswers, DeeplyNestedArgumentsOfAPageFunctionDoNotExhaustTheStack) {
    // A million brackets opened and closed are valid JSON, but code that recurses once per level,
    // in parsing or in freeing the value, would run out of stack. The expected answer is JSON
    // text, hence its inner quotes.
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
    // Replaces the fixture's handler, which would reject a call without url and so make an
    // admitted call look refused.
    core->command_handler = [](CommandCall call) {
        call.reply.resolve(nlohmann::json("admitted"));
        return true;
    };
    // Scheme, host and port each have to match, and names are not resolved: localhost is refused
    // although it usually means 127.0.0.1. The star covers an empty rest as well as a path with a
    // query.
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
