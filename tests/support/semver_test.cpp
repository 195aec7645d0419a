// Strict Semantic Versioning 2.0.0: grammar and order.

#include <gtest/gtest.h>

#include "support/semver.hpp"

namespace {

using korvel::support::compare_semver;
using korvel::support::parse_semver;

// The valid and invalid examples of https://regex101.com/r/Ly7O1x/3/ linked from semver.org.
TEST(Semver, accepts_the_versions_of_the_semver_org_grammar) {
    // 18446744073709551615 is the largest 64-bit unsigned number and must still fit. Build
    // metadata may have leading zeros, as in +001, and so may a pre-release part that contains a
    // letter, as in 0A.
    for (const char* text :
         {"0.0.4", "1.2.3", "10.20.30", "1.1.2-prerelease+meta", "1.1.2+meta", "1.1.2+meta-valid", "1.0.0-alpha",
          "1.0.0-beta", "1.0.0-alpha.beta", "1.0.0-alpha.beta.1", "1.0.0-alpha.1", "1.0.0-alpha0.valid",
          "1.0.0-alpha.0valid", "1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay", "1.0.0-rc.1+build.1",
          "2.0.0-rc.1+build.123", "1.2.3-beta", "10.2.3-DEV-SNAPSHOT", "1.2.3-SNAPSHOT-123", "1.0.0", "2.0.0",
          "1.1.7", "2.0.0+build.1848", "2.0.1-alpha.1227", "1.0.0-alpha+beta", "1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
          "1.2.3----R-S.12.9.1--.12+meta", "1.2.3----RC-SNAPSHOT.12.9.1--.12", "1.0.0+0.build.1-rc.10000aaa-kk-0.1",
          "18446744073709551615.0.0", "1.0.0-0A.is.legal", "1.0.0+001"}) {
        const auto version = parse_semver(text);
        ASSERT_TRUE(version) << text << ": " << version.error();
        // The text must come back unchanged, so the parser may not normalise anything, such as
        // turning +001 into +1.
        EXPECT_EQ(version->to_string(), text);
    }
}

TEST(Semver, refuses_what_the_semver_org_grammar_refuses) {
    // 18446744073709551616 is one more than 64 bits hold and must be refused instead of wrapping
    // to 0. Spaces around the version and a leading v are refused too, so callers have to trim
    // first.
    for (const char* text :
         {"1", "1.2", "1.2.3-0123", "1.2.3-0123.0123", "1.1.2+.123", "+invalid", "-invalid", "-invalid+invalid",
          "-invalid.01", "alpha", "alpha.beta", "alpha.beta.1", "alpha.1", "alpha+beta", "alpha_beta", "alpha.",
          "alpha..", "beta", "1.0.0-alpha_beta", "-alpha.", "1.0.0-alpha..", "1.0.0-alpha..1", "1.0.0-alpha...1",
          "1.0.0-alpha....1", "1.0.0-alpha.....1", "1.0.0-alpha......1", "1.0.0-alpha.......1", "01.1.1", "1.01.1",
          "1.1.01", "1.2.3.DEV", "1.2-SNAPSHOT", "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788", "1.2-RC-SNAPSHOT",
          "-1.0.3-gamma+b7718", "+justmeta", "9.8.7+meta+meta", "9.8.7-whatever+meta+meta", "1.0.0-", "1.0.0+",
          "18446744073709551616.0.0", " 1.0.0", "1.0.0 ", "v1.0.0", ""}) {
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
    }
}

// The standard gives build metadata no weight, but this order uses it to break ties: none comes
// first, then numbers by value, then words. Equal numbers go by length, so +1 < +01 < +2, and a
// list that continues another is higher, so +10 < +10.a. The pre-release part still decides first:
// 1.0.11+2 stays below 1.0.12-rc.1.
TEST(Semver, orders_by_precedence_then_by_build_metadata) {
    // Each version is lower than the next.
    const char* ascending[] = {
        "1.0.0-alpha",      "1.0.0-alpha.1",   "1.0.0-alpha.beta", "1.0.0-beta",  "1.0.0-beta.2",
        "1.0.0-beta.11",    "1.0.0-rc.1",      "1.0.0",            "1.0.0+1",     "1.0.0+01",
        "1.0.0+2",          "1.0.0+10",        "1.0.0+10.a",       "1.0.0+a",     "1.0.0+b",
        "1.0.11",           "1.0.11+2",        "1.0.12-rc.1",      "1.0.12",      "1.2.0",
        "1.10.0",           "2.0.0",           "10.0.0",
    };
    // Compares neighbours, so the condition is i + 1 to keep the last step from reading past the
    // array.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = parse_semver(ascending[i]);
        const auto higher = parse_semver(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
        EXPECT_TRUE(compare_semver(*lower, *higher) < 0) << ascending[i] << " < " << ascending[i + 1];
        // The reverse comparison catches an order that answers "less" both ways round.
        EXPECT_TRUE(compare_semver(*higher, *lower) > 0) << ascending[i + 1] << " > " << ascending[i];
    }
    EXPECT_TRUE(compare_semver(*parse_semver("1.0.11+abc"), *parse_semver("1.0.11+abc")) == 0);
}

}  // namespace
