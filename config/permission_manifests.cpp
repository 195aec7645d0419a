#include <string>

#include "config/embedded_config.hpp"
#include "host/page_functions.hpp"

namespace korvel_desktop {

namespace {

using korvel::host::Permission;
using korvel::host::PermissionManifest;
using korvel::host::PermissionSet;

std::string dashed(std::string_view name) {
    std::string out(name);
    for (auto& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

void add_permission(PermissionManifest& manifest, std::string identifier, std::string description,
                    std::vector<std::string> allow, std::vector<std::string> deny) {
    Permission permission;
    permission.identifier = identifier;
    permission.description = std::move(description);
    permission.allow = std::move(allow);
    permission.deny = std::move(deny);
    manifest.permissions.emplace(std::move(identifier), std::move(permission));
}

// The shell's own six commands: an allow- and a deny- permission each, no default set.
PermissionManifest app_command_manifest() {
    static constexpr std::string_view kCommands[] = {"check_for_update", "focus_window",
                                                     "install_update",   "open_external",
                                                     "set_print_dialog_active", "update_progress"};
    PermissionManifest manifest;
    for (auto command : kCommands) {
        std::string name(command);
        add_permission(manifest, "allow-" + dashed(command),
                       "Enables the " + name + " command without any pre-configured scope.", {name}, {});
        add_permission(manifest, "deny-" + dashed(command),
                       "Denies the " + name + " command without any pre-configured scope.", {}, {name});
    }
    return manifest;
}

// A framework group: allow-/deny- per function, default set = every function listed.
PermissionManifest group_manifest(const korvel::host::PageFunctionGroup& group) {
    PermissionManifest manifest;
    PermissionSet defaults{"default", "", {}};
    for (auto function : group.default_set) {
        std::string name(function);
        add_permission(manifest, "allow-" + dashed(function),
                       "Enables the " + name + " command without any pre-configured scope.", {name}, {});
        add_permission(manifest, "deny-" + dashed(function),
                       "Denies the " + name + " command without any pre-configured scope.", {}, {name});
        defaults.permissions.push_back("allow-" + dashed(function));
    }
    manifest.default_set = std::move(defaults);
    return manifest;
}

}  // namespace

korvel::host::PermissionManifests build_permission_manifests() {
    korvel::host::PermissionManifests manifests;
    manifests.emplace(korvel::host::kAppManifestKey, app_command_manifest());
    PermissionManifest core;
    PermissionSet core_defaults{"default", "", {}};
    for (const auto& group : korvel::host::kPageFunctionGroups) {
        manifests.emplace("core:" + std::string(group.name), group_manifest(group));
        core_defaults.permissions.push_back("core:" + std::string(group.name) + ":default");
    }
    core.default_set = std::move(core_defaults);
    manifests.emplace("core", std::move(core));
    return manifests;
}

}  // namespace korvel_desktop
