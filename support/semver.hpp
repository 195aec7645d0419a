#pragma once
// Strict Semantic Versioning 2.0.0 (https://semver.org/spec/v2.0.0.html): parsing and order.
// The one version type: the application's own version and the versions of the release feed.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::support {

struct Semver {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers; empty: none
    std::vector<std::string> build;  // build-metadata identifiers; empty: none

    // The normal form: major.minor.patch[-pre][+build].
    std::string to_string() const;
};

// The whole text must be a version (no leading "v", no spaces).
std::expected<Semver, std::string> parse_semver(std::string_view text);

// semver.org precedence, then the build metadata as a last tie-break: none is lowest,
// identifiers one by one (digits-only by value, equal values shorter text first,
// digits-only below others, others in ASCII order), more identifiers greater.
std::strong_ordering compare_semver(const Semver& a, const Semver& b);

}  // namespace korvel::support
