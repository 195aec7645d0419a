/*
 * Compiles label patterns and checks which labels they match. One table pairs patterns with labels
 * and covers stars, question marks and bracket sets, always against the whole label. The other
 * tests cover patterns that must be refused with a message and a pattern whose cost could explode
 * on a long label. Matching is only tried after a successful compile, since a failed one holds an
 * error instead of a glob.
 */
#include "net/glob.hpp"

#include <gtest/gtest.h>

namespace korvel::net {
namespace {

TEST(Glob, matches_whole_labels_case_sensitively) {
    struct {
        const char* pattern;
        const char* label;
        bool matches;
    } cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main", " main", false},
        {"main", "mai", false},
        {"main", "", false},
        {"", "", true},
        {"", "main", false},
        {"*", "", true},
        {"*", "anything at all", true},
        {"settings-*", "settings-", true},
        {"settings-*", "settings-general", true},
        {"settings-*", "Settings-general", false},
        {"*-panel", "left-panel", true},
        {"*-panel", "left-panel2", false},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcZ", false},
        {"a**b", "ab", true},
        {"win?", "win1", true},
        {"win?", "win", false},
        {"win?", "win12", false},
        {"??", "é1", true},  // one character, not one byte
        {"win[0-9]", "win7", true},
        {"win[0-9]", "winA", false},
        {"win[!0-9]", "winA", true},
        {"win[!0-9]", "win7", false},
        {"[abc]x", "bx", true},
        {"[abc]x", "dx", false},
        {"[a-cx-z]", "y", true},
        {"[a-cx-z]", "m", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"[-a]", "-", true},
        {"[*?]", "*", true},
        {"[*?]", "x", false},
        {"[A-Z]*", "Main", true},
        {"[A-Z]*", "main", false},
    };
    for (const auto& c : cases) {
        auto glob = Glob::compile(c.pattern);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.label), c.matches) << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
    }
}

TEST(Glob, refuses_malformed_sets) {
    // A closing bracket straight after the opening one, or after the exclamation mark, is a member
    // of the set. So [] and [!] are still open at their end, while []] in the table above is
    // complete.
    for (const char* bad : {"[", "win[0-9", "[]", "[!]", "[z-a]"}) {
        auto glob = Glob::compile(bad);
        EXPECT_FALSE(glob) << bad;
        if (!glob) {
            EXPECT_FALSE(glob.error().message.empty());
        }
    }
}

TEST(Glob, many_stars_on_a_long_label_finish) {
    auto glob = Glob::compile("*a*a*a*a*a*a*a*a*b");
    ASSERT_TRUE(glob);
    // A matcher that tried each way to share the letters among the stars would practically never
    // finish here, because the missing b is noticed only at the very end.
    EXPECT_FALSE(glob->matches(std::string(50000, 'a')));
    EXPECT_TRUE(glob->matches(std::string(50000, 'a') + "b"));
}

}  // namespace
}  // namespace korvel::net
