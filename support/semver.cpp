/*
 * Turns version text into its fields and back, and puts versions in order. parse_semver cuts the
 * text at its separators, checks each piece and returns the first problem as a message instead of
 * throwing it. compare_semver goes from the major number down to the build identifiers and stops
 * at the first difference. The pre-release and build comparisons rank identifiers alike but treat
 * an empty list in opposite ways.
 */
#include "support/semver.hpp"

#include <algorithm>
#include <charconv>

#include "support/ascii.hpp"

namespace korvel::support {
namespace {

bool is_digit(char c) { return is_ascii_digit(c); }
bool is_identifier_char(char c) { return is_ascii_alphanumeric(c) || c == '-'; }
// Empty text needs its own test, because all_of is true for an empty range.
bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// <numeric identifier> ::= "0" | <positive digit> <digits>
std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
    if (!all_digits(s)) return std::unexpected(std::string(what) + " is not a number: \"" + std::string(s) + "\"");
    // "0" passes, "01" does not.
    if (s.size() > 1 && s.front() == '0')
        return std::unexpected(std::string(what) + " has a leading zero: \"" + std::string(s) + "\"");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Only digits get this far, so overflow is the failure left: 18446744073709551615 fits, one
    // more does not.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::unexpected(std::string(what) + " is too large: \"" + std::string(s) + "\"");
    return value;
}

// Keeps empty parts, so callers can reject them: "1..2" gives "1", "" and "2", and empty text
// gives one empty part. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

std::expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    for (std::string_view id : split_dots(s)) {
        // This also refuses a separator with nothing after it, as in "1.0.0-" or "1.0.0+".
        if (id.empty()) return std::unexpected(std::string("empty identifier in \"") + std::string(s) + "\"");
        if (!std::ranges::all_of(id, is_identifier_char))
            return std::unexpected("invalid character in identifier \"" + std::string(id) + "\"");
        // Numeric pre-release identifiers have no leading zero; build identifiers may.
        if (pre_release && all_digits(id) && id.size() > 1 && id.front() == '0')
            return std::unexpected("pre-release identifier has a leading zero: \"" + std::string(id) + "\"");
        out.emplace_back(id);
    }
    return out;
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        // Testing out for emptiness finds the first identifier only because parsed identifiers are
        // never empty.
        if (!out.empty()) out += '.';
        out += id;
    }
    return out;
}

// Digits-only identifiers by value without converting (they may be longer than 64 bits).
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
    // The last character always stays, so "000" becomes "0" and not empty text.
    const auto strip = [](std::string_view s) {
        while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
        return s;
    };
    const std::string_view x = strip(a), y = strip(b);
    // Without leading zeros the longer run of digits is the larger number, so "9" is below "10".
    // At equal length, text order is number order.
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (const int c = x.compare(y); c != 0) return c <=> 0;
    return std::strong_ordering::equal;
}

// Upper case sorts before lower case: "RC" is below "alpha".
std::strong_ordering compare_ascii(std::string_view a, std::string_view b) { return a.compare(b) <=> 0; }

// https://semver.org/#spec-item-11
std::strong_ordering compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // A release ranks above its own pre-releases: 1.0.0-rc is below 1.0.0. If both lists are
    // empty, the loop is skipped and the sizes compare equal.
    if (a.empty() != b.empty()) return a.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const bool na = all_digits(a[i]), nb = all_digits(b[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        // Numbers compare by value and rank below identifiers with letters or hyphens: 2 is below
        // 11, and 11 is below "alpha".
        if (na && nb) c = compare_digits(a[i], b[i]);
        else if (na != nb) c = na ? std::strong_ordering::less : std::strong_ordering::greater;
        else c = compare_ascii(a[i], b[i]);
        if (c != 0) return c;
    }
    // All shared identifiers are equal here, so the longer list wins: "alpha" is below "alpha.1".
    return a.size() <=> b.size();
}

std::strong_ordering compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // The reverse of compare_pre: 1.0.0 is below 1.0.0+1.
    if (a.empty() != b.empty()) return a.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const bool na = all_digits(a[i]), nb = all_digits(b[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (na && nb) {
            c = compare_digits(a[i], b[i]);
            if (c == 0) c = a[i].size() <=> b[i].size();  // "01" after "1"
        } else if (na != nb) {
            c = na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = compare_ascii(a[i], b[i]);
        }
        if (c != 0) return c;
    }
    return a.size() <=> b.size();
}

}  // namespace

// For a parsed version this gives back the exact input text, since numbers with leading zeros are
// refused and identifiers are kept as written.
std::string Semver::to_string() const {
    std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
    if (!pre.empty()) out += '-' + join(pre);
    if (!build.empty()) out += '+' + join(build);
    return out;
}

// https://semver.org/#backusnaur-form-grammar-for-valid-semver-versions
std::expected<Semver, std::string> parse_semver(std::string_view text) {
    std::string_view rest = text;
    std::string_view build_text, pre_text;
    bool has_build = false, has_pre = false;
    // The plus is cut off first because build identifiers may contain hyphens: "1.0.0+a-b" has the
    // build "a-b" and no pre-release. A second plus stays in build_text and is refused as an
    // invalid character.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        build_text = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-x-y" has
    // the single identifier "x-y".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        pre_text = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        has_pre = true;
    }
    const auto core = split_dots(rest);
    if (core.size() != 3)
        return std::unexpected("expected major.minor.patch in \"" + std::string(text) + "\"");

    Semver version;
    auto major = parse_number(core[0], "major version");
    if (!major) return std::unexpected(major.error());
    auto minor = parse_number(core[1], "minor version");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parse_number(core[2], "patch version");
    if (!patch) return std::unexpected(patch.error());
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    // The flag, not empty text, decides here: "1.0.0-" must fail while "1.0.0" is valid.
    if (has_pre) {
        auto pre = parse_identifiers(pre_text, true);
        if (!pre) return std::unexpected(pre.error());
        version.pre = std::move(*pre);
    }
    if (has_build) {
        auto build = parse_identifiers(build_text, false);
        if (!build) return std::unexpected(build.error());
        version.build = std::move(*build);
    }
    return version;
}

// Two parsed versions compare equal only if their texts are the same.
std::strong_ordering compare_semver(const Semver& a, const Semver& b) {
    if (const auto c = a.major <=> b.major; c != 0) return c;
    if (const auto c = a.minor <=> b.minor; c != 0) return c;
    if (const auto c = a.patch <=> b.patch; c != 0) return c;
    if (const auto c = compare_pre(a.pre, b.pre); c != 0) return c;
    return compare_build(a.build, b.build);
}

}  // namespace korvel::support
