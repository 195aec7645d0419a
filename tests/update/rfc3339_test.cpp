// RFC 3339 date-times and their Unix seconds.

#include <gtest/gtest.h>

#include "update/rfc3339.hpp"

namespace {

using korvel_desktop::parse_rfc3339;
using korvel_desktop::unix_seconds;

struct Accepted {
    const char* text;
    std::int64_t seconds;
};

TEST(Rfc3339, reads_date_times_with_any_offset_as_their_instant) {
    const Accepted cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2025-01-31T10:00:00Z", 1738317600},
        {"2025-12-31T22:00:00Z", 1767218400},
        {"2026-01-01T00:00:00+02:00", 1767218400},
        {"2025-12-31T17:30:00-04:30", 1767218400},
        {"2025-12-31T22:00:00-00:00", 1767218400},
        {"2025-12-31T22:00:00.999999999Z", 1767218400},  // the fraction is dropped
        {"2025-12-31t22:00:00z", 1767218400},            // lower-case letters are allowed
        {"1969-12-31T23:59:59.5Z", -1},                  // the whole second, also before 1970
        {"1969-12-31T23:59:59Z", -1},
        {"0001-01-01T00:00:00Z", -62135596800},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"2016-12-31T23:59:60Z", 1483228800},            // leap second
        {"2016-12-31T18:59:60-05:00", 1483228800},       // the same leap second, local time
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(unix_seconds(*parsed), c.seconds) << c.text;
    }
}

TEST(Rfc3339, keeps_the_fraction_and_offset) {
    const auto parsed = parse_rfc3339("2025-01-31T10:00:00.1234567891+05:45");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->nanosecond, 123456789u);
    EXPECT_EQ(parsed->offset_minutes, 5 * 60 + 45);
}

TEST(Rfc3339, refuses_what_is_not_a_full_date_time) {
    for (const char* text : {
             "2025-01-31",                 // a bare date
             "10:00:00Z",                  // a bare time
             "2025-01-31T10:00:00",        // no offset
             "2025-01-31 10:00:00Z",       // no "T"
             "2025-01-31T10:00Z",          // no seconds
             "2025-1-31T10:00:00Z",        // short month
             "2025-13-01T00:00:00Z",       // month 13
             "2025-02-29T00:00:00Z",       // no leap year
             "2025-04-31T00:00:00Z",       // April has 30 days
             "2025-01-31T24:00:00Z",       // hour 24
             "2025-01-31T10:60:00Z",       // minute 60
             "2025-01-31T10:00:61Z",       // second 61
             "2025-01-31T12:00:60Z",       // a leap second not at the end of a UTC day
             "2025-01-15T23:59:60Z",       // nor in the middle of a month
             "2025-01-31T10:00:00.Z",      // no digits after "."
             "2025-01-31T10:00:00+0200",   // offset without ":"
             "2025-01-31T10:00:00+24:00",  // offset hour 24
             "2025-01-31T10:00:00Z ",      // trailing space
             " 2025-01-31T10:00:00Z",      // leading space
             "",
         }) {
        EXPECT_FALSE(parse_rfc3339(text)) << '"' << text << '"';
    }
}

}  // namespace
