/*
 * Checks how command arguments are read from a call and how a call is answered. The argument tests
 * build a call with call_with and compare the error text of read_string_arg or read_bool_arg,
 * which is part of the contract with the page. The reply test records what reaches the callback
 * behind a CommandReply.
 */
#include <gtest/gtest.h>

#include "host/command_call.hpp"

namespace korvel::host {
namespace {

// The window and the reply are default-built, since the readers return their error and these tests
// send no answer.
CommandCall call_with(std::string command, CommandArgs args) {
    return CommandCall{std::move(command), std::move(args), HostWindow(), CommandReply()};
}

TEST(CommandArgs, ArgumentErrorsCarryTheBridgeTexts) {
    using nlohmann::json;
    // The arguments are either JSON or raw bytes. Bytes get an error text of their own, while a
    // JSON array is treated like an object without the key.
    struct Case {
        CommandArgs args;
        std::string expected;
    };
    const Case cases[] = {
        {json::object(), "invalid args `url` for command `open_external`: command open_external missing required key url"},
        {json::array(), "invalid args `url` for command `open_external`: command open_external missing required key url"},
        {json{{"url", true}}, "invalid args `url` for command `open_external`: invalid type: boolean `true`, expected a string"},
        {json{{"url", 1}}, "invalid args `url` for command `open_external`: invalid type: integer `1`, expected a string"},
        {json{{"url", nullptr}}, "invalid args `url` for command `open_external`: invalid type: null, expected a string"},
        {std::vector<std::uint8_t>{1, 2},
         "invalid args `url` for command `open_external`: command open_external expected a value for key url but the IPC "
         "call used a bytes payload"},
    };
    for (const auto& c : cases) {
        auto result = read_string_arg(call_with("open_external", c.args), "url");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(CommandArgs, BooleanIsNeverConverted) {
    using nlohmann::json;
    for (const json& wrong : {json("true"), json(1), json(nullptr)}) {
        auto result = read_bool_arg(call_with("set_print_dialog_active", json{{"active", wrong}}), "active");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("invalid args `active` for command `set_print_dialog_active`: invalid type: "))
            << result.error();
        EXPECT_TRUE(result.error().ends_with(", expected a boolean")) << result.error();
    }
    // An unknown key beside the wanted one is ignored. The value is false on purpose here, so that
    // success of the read and the value read are checked apart.
    auto ok = read_bool_arg(call_with("set_print_dialog_active", json{{"active", false}, {"extra", 1}}), "active");
    ASSERT_TRUE(ok);
    EXPECT_FALSE(*ok);
}

TEST(CommandArgs, AWrongTypeQuotesOnlyAShortPrefixOfALongText) {
    using nlohmann::json;
    // The text is 16 MiB long, of which the error may quote 128 characters followed by an
    // ellipsis.
    auto result = read_bool_arg(call_with("set_print_dialog_active", json{{"active", std::string(16 << 20, 'x')}}),
                                "active");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invalid args `active` for command `set_print_dialog_active`: invalid type: string \"" +
                                  std::string(128, 'x') + "\u2026\", expected a boolean");
}

TEST(CommandReply, AnswersAtMostOnce) {
    std::vector<std::pair<bool, std::string>> answers;
    CommandReply reply([&](bool ok, std::string payload) { answers.emplace_back(ok, std::move(payload)); });
    // Copies share one right to answer: the reject on the copy uses it up, and the later resolve
    // on the original is dropped.
    CommandReply copy = reply;
    copy.reject("busy");
    reply.resolve(nullptr);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].first);
    // The payload is JSON text, so the string arrives with its quotes.
    EXPECT_EQ(answers[0].second, "\"busy\"");
}

}  // namespace
}  // namespace korvel::host
