#include "config/permission_manifests.hpp"

#include <string>

#include "host/page_functions.hpp"
#include "support/contract.hpp"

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

void add_pair(PermissionManifest& manifest, std::string_view suffix, std::string_view command) {
    Permission allow;
    allow.identifier = "allow-" + std::string(suffix);
    allow.allow = {std::string(command)};
    Permission deny;
    deny.identifier = "deny-" + std::string(suffix);
    deny.deny = {std::string(command)};
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
}

// One allow and one deny permission per command; the default set lists the allow
// permissions of `defaults`, in order.
PermissionManifest manifest_of(std::span<const std::string_view> defaults, std::span<const std::string_view> others,
                               bool with_default_set = true) {
    PermissionManifest manifest;
    PermissionSet set{"default", "", {}};
    for (auto command : defaults) {
        add_pair(manifest, dashed(command), command);
        set.permissions.push_back("allow-" + dashed(command));
    }
    for (auto command : others) add_pair(manifest, dashed(command), command);
    if (with_default_set) manifest.default_set = std::move(set);
    return manifest;
}


}  // namespace

korvel::host::PermissionManifests build_permission_manifests() {
    namespace pf = korvel::host::service_functions;
    korvel::host::PermissionManifests manifests;
    // The shell's own commands, the page commands: allow and deny permissions, no default set.
    manifests.emplace(korvel::host::kAppManifestKey, manifest_of(korvel::contract::kPageCommands, {}, /*with_default_set=*/false));

    PermissionManifest core;
    PermissionSet core_defaults{"default", "", {}};
    for (auto group : korvel::host::kCoreDefaultOrder) core_defaults.permissions.push_back("core:" + std::string(group) + ":default");
    core.default_set = std::move(core_defaults);
    manifests.emplace("core", std::move(core));
    for (const auto& group : korvel::host::kPageFunctionGroups) {
        manifests.emplace("core:" + std::string(group.name), manifest_of(group.default_set, group.others));
    }

    // The message dialog is also granted and refused under the names of its question and
    // confirmation forms.
    auto dialog = manifest_of(pf::kDialog, {});
    add_pair(dialog, "ask", "message");
    add_pair(dialog, "confirm", "message");
    manifests.emplace("dialog", std::move(dialog));
    manifests.emplace("process", manifest_of(pf::kProcess, {}));
    manifests.emplace("updater", manifest_of(pf::kUpdater, {}));
    return manifests;
}

}  // namespace korvel_desktop
