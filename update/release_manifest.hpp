#pragma once
// The JSON object with which the release feed answers.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "update/rfc3339.hpp"
#include "support/semver.hpp"
#include "update/update_failure.hpp"

namespace korvel_desktop {

struct ReleasePackage {
    std::string url;  // absolute, as the URL parser serialises it
    std::string signature;
};

struct ReleaseManifest {
    korvel::support::Semver version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::optional<std::map<std::string, ReleasePackage>> platforms;
    std::optional<std::string> url;
    std::optional<std::string> signature;
};

// Keys are case-sensitive; unknown keys are ignored. The error is the reason the value is
// no valid manifest.
std::expected<ReleaseManifest, std::string> read_release_manifest(const nlohmann::json& value);

// Packages are fetched over https only, like the feed: the signature is bound to the key,
// not to the release, so over plain http another package signed with the same key (an
// older release) could be swapped in.
bool is_secure_package_address(std::string_view url);

// The package for this machine: the first of target_keys present in "platforms", or the
// top-level url and signature when there are no platforms; NoTargetEntry otherwise.
std::expected<ReleasePackage, UpdateFailure> find_package(const ReleaseManifest& manifest,
                                                          const std::vector<std::string>& target_keys);

}  // namespace korvel_desktop
