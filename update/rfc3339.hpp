#pragma once
// RFC 3339 date-times (https://www.rfc-editor.org/rfc/rfc3339#section-5.6).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace korvel_desktop {

struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;             // 60 for a leap second
    std::uint32_t nanosecond = 0;  // the fraction of a second, cut to nanoseconds
    int offset_minutes = 0;     // local time minus UTC; "Z" and "-00:00" are 0

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A full date-time: date "T" time with its offset. A bare date or a time without offset
// is refused.
std::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

// Whole seconds since 1970-01-01T00:00:00Z of the second in which the instant falls
// (negative before 1970); the fraction is dropped.
std::int64_t unix_seconds(const DateTime& value);

}  // namespace korvel_desktop
