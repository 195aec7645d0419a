#pragma once
// Permission manifests: per command group, the permissions that allow or deny commands and
// the group's named sets. Kept beside the permission table; nothing resolves them at run time.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel::host {

struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
    std::optional<nlohmann::json> scope_allow;
    std::optional<nlohmann::json> scope_deny;
    std::vector<std::string> platforms;  // empty: every platform
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// The key the framework reserves for the application's own command manifest.
inline constexpr const char* kAppManifestKey = "__app__";

}  // namespace korvel::host
