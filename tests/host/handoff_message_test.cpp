/*
 * Checks the text form in which a directory and an argument list are handed over: pieces joined
 * with bars and closed by one NUL. Decoding stops at the first NUL, or at the end if there is
 * none, and takes the first piece as the directory. Bars are not escaped, so a round trip does not
 * always restore the arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/handoff_message.hpp"

namespace korvel::host {
namespace {

using namespace std::string_literals;

TEST(HandoffText, EncodesDirectoryThenArgumentsJoinedWithBarsAndOneNul) {
    auto text = encode_handoff_text("D:\\docs", {"C:\\Apps\\app.exe", "--cloud"});
    EXPECT_EQ(text, "D:\\docs|C:\\Apps\\app.exe|--cloud\0"s);
    // 7 + 1 + 15 + 1 + 7 characters and the NUL make 32.
    EXPECT_EQ(text.size(), 32u);
}

TEST(HandoffText, DirectoryThatIsNotUtf8IsSentAsNothing) {
    // The bar stays, so the program path is not mistaken for the directory.
    EXPECT_EQ(encode_handoff_text("/home/\xff", {"/bin/app"}), "|/bin/app\0"s);
}

TEST(HandoffText, DecodesIntoDirectoryAndArguments) {
    struct Case {
        const char* name;
        // A std::string with s-suffixed literals, because a plain C string would end at the NUL
        // under test.
        std::string text;
        std::string cwd;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"the example", "D:\\docs|C:\\Apps\\app.exe|--cloud\0"s, "D:\\docs", {"C:\\Apps\\app.exe", "--cloud"}},
        {"missing NUL ends at the length", "D:\\docs|C:\\Apps\\app.exe|--cloud"s, "D:\\docs",
         {"C:\\Apps\\app.exe", "--cloud"}},
        {"bytes after the NUL are not read", "/w|/bin/app\0|--evil"s, "/w", {"/bin/app"}},
        {"invalid UTF-8 is replaced", "/w\xc3|/bin/app|caf\xe9\0"s, "/w\xEF\xBF\xBD", {"/bin/app", "caf\xEF\xBF\xBD"}},
        {"an argument holding a bar arrives split", encode_handoff_text("/w", {"/bin/app", "a|b"}), "/w",
         {"/bin/app", "a", "b"}},
        {"unreadable directory gives an empty first piece", "|/bin/app\0"s, "", {"/bin/app"}},
        {"empty arguments are kept", "/w|/bin/app||\0"s, "/w", {"/bin/app", "", ""}},
        {"no bar at all is a directory without arguments", "/w\0"s, "/w", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto handoff = decode_handoff_text(c.text);
        EXPECT_EQ(handoff.cwd, c.cwd);
        EXPECT_EQ(handoff.args, c.args);
    }
}

}  // namespace
}  // namespace korvel::host
