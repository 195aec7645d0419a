/*
 * Parses RFC 3339 date-times strictly and converts them to Unix seconds. parse_rfc3339() moves a
 * Reader from left to right over the text, checks each range as soon as the field is read, and
 * refuses leftover characters. The result keeps the local fields and the offset as written; only
 * unix_seconds() and the leap second check bring them to UTC. Both of these count days through
 * days_from_civil().
 */
#include "update/rfc3339.hpp"

#include "support/ascii.hpp"

namespace korvel_desktop {
namespace {

// Centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must lie in 1 to 12, since it indexes the table; the parser checks it before calling.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
// http://howardhinnant.github.io/date_algorithms.html#days_from_civil
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    // An era is 400 years or 146097 days. Division truncates towards zero, so 399 is subtracted
    // first for negative years: year -1 falls in era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // For 1970-01-01 the shifted year is 1969, era 4 with yoe 369. doy is 1532 / 5 = 306 and doe
    // 135080, so 584388 + 135080 - 719468 gives day 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// http://howardhinnant.github.io/date_algorithms.html#civil_from_days
CivilDate civil_from_days(std::int64_t z) {
    // The reverse of days_from_civil(). Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306,
    // mp 10, hence day 1 of month 1. The year is 369 + 1600, plus 1 because January belongs to the
    // next civil year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// A cursor over the text. A failed digits() or literal() leaves the position where it was, and
// digits() also leaves its output alone, so another alternative can be tried at the same place.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool digits(std::size_t count, int& out) {
        if (pos_ + count > text_.size()) return false;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (!korvel::support::is_ascii_digit(c)) return false;
            value = value * 10 + (c - '0');
        }
        pos_ += count;
        out = value;
        return true;
    }
    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Letters of the grammar may be lower case (RFC 3339 section 5.6, NOTE).
    bool letter(char upper) { return literal(upper) || literal(korvel::support::ascii_lower(upper)); }
    bool peek_digit() const { return pos_ < text_.size() && korvel::support::is_ascii_digit(text_[pos_]); }
    // At the end it returns a null character without advancing, which the caller's test for a sign
    // then refuses.
    char next() { return pos_ < text_.size() ? text_[pos_++] : '\0'; }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::unexpected<std::string> invalid(std::string_view text, std::string_view why) {
    return std::unexpected("invalid RFC 3339 date-time \"" + std::string(text) + "\": " + std::string(why));
}

}  // namespace

std::expected<DateTime, std::string> parse_rfc3339(std::string_view text) {
    // date-time = full-date "T" full-time
    Reader in(text);
    DateTime dt;
    // full-date = date-fullyear "-" date-month "-" date-mday
    if (!in.digits(4, dt.year) || !in.literal('-') || !in.digits(2, dt.month) || !in.literal('-') ||
        !in.digits(2, dt.day))
        return invalid(text, "expected a date YYYY-MM-DD");
    if (dt.month < 1 || dt.month > 12) return invalid(text, "month out of range");
    // Must follow the month check, because days_in_month() indexes its table with the month.
    if (dt.day < 1 || dt.day > days_in_month(dt.year, dt.month)) return invalid(text, "day out of range");
    if (!in.letter('T')) return invalid(text, "expected \"T\" and a time after the date");
    // partial-time = time-hour ":" time-minute ":" time-second [time-secfrac]
    if (!in.digits(2, dt.hour) || !in.literal(':') || !in.digits(2, dt.minute) || !in.literal(':') ||
        !in.digits(2, dt.second))
        return invalid(text, "expected a time hh:mm:ss");
    if (dt.hour > 23) return invalid(text, "hour out of range");
    if (dt.minute > 59) return invalid(text, "minute out of range");
    // 60 is let through for now; whether it is a real leap second can only be judged once the
    // offset is known.
    if (dt.second > 60) return invalid(text, "second out of range");
    // time-secfrac = "." 1*DIGIT
    if (in.literal('.')) {
        if (!in.peek_digit()) return invalid(text, "expected digits after \".\"");
        // The first digit is worth 100,000,000 ns, so ".25" gives 250,000,000. After the ninth
        // digit the scale is 0: further digits are still consumed but add nothing, which cuts the
        // value instead of rounding it.
        std::uint32_t scale = 100'000'000;
        while (in.peek_digit()) {
            const int digit = in.next() - '0';
            dt.nanosecond += static_cast<std::uint32_t>(digit) * scale;
            scale /= 10;
        }
    }
    // time-offset = "Z" / time-numoffset; time-numoffset = ("+" / "-") time-hour ":" time-minute
    if (!in.letter('Z')) {
        const char sign = in.next();
        if (sign != '+' && sign != '-') return invalid(text, "expected \"Z\" or a numeric offset");
        int hours = 0, minutes = 0;
        if (!in.digits(2, hours) || !in.literal(':') || !in.digits(2, minutes))
            return invalid(text, "expected an offset +hh:mm");
        if (hours > 23 || minutes > 59) return invalid(text, "offset out of range");
        // The sign applies to hours and minutes together: "-05:30" gives -330. For "Z" the default
        // of 0 stays.
        dt.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    if (!in.at_end()) return invalid(text, "unexpected characters after the date-time");

    // time-second 60 is a leap second: it can only be the last second of a UTC day that
    // ends a month (section 5.7).
    if (dt.second == 60) {
        // Minutes of the day in UTC, with the day moved along when the offset crosses midnight.
        // July 1, 00:59:60+01:00 gives 59 - 60 = -1, which becomes 1439 on June 30; that is 23:59
        // and the next day is a first, so it is accepted.
        int total = dt.hour * 60 + dt.minute - dt.offset_minutes;
        std::int64_t days = days_from_civil(dt.year, static_cast<unsigned>(dt.month), static_cast<unsigned>(dt.day));
        while (total < 0) total += 1440, --days;
        while (total >= 1440) total -= 1440, ++days;
        if (total != 23 * 60 + 59 || civil_from_days(days + 1).day != 1)
            return invalid(text, "a leap second only ends a month, at 23:59:60 UTC");
    }
    return dt;
}

// The offset is subtracted because it is local time minus UTC: 01:00:00+01:00 on 1970-01-01 gives
// 3600 - 3600 = 0. A leap second gets the same number as the midnight after it.
std::int64_t unix_seconds(const DateTime& value) {
    const std::int64_t days =
        days_from_civil(value.year, static_cast<unsigned>(value.month), static_cast<unsigned>(value.day));
    return days * 86400 + static_cast<std::int64_t>(value.hour) * 3600 +
           static_cast<std::int64_t>(value.minute) * 60 + value.second -
           static_cast<std::int64_t>(value.offset_minutes) * 60;
}

}  // namespace korvel_desktop
