/*
 * Checks the permission manifests by count and shape, then follows the core default set down to
 * single commands and compares the result with the permission table. A manifest maps permission
 * identifiers to entries that allow or deny one command, and may carry a default set naming some
 * of them. The core manifest has no permissions of its own: its default set refers to the default
 * sets of the other core groups. The last test ties manifests and table together, so a change to
 * either one alone makes it fail.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/permission_manifests.hpp"
#include "config/permission_table.hpp"
#include "host/page_functions.hpp"

namespace korvel_desktop {
namespace {

using korvel::host::PermissionManifests;

// The set counts a command once however many permissions name it. The app manifest has 12
// permissions, an allow and a deny for each command, and so yields 6.
std::size_t commands_of(const korvel::host::PermissionManifest& manifest) {
    std::set<std::string> commands;
    for (const auto& [id, permission] : manifest.permissions) {
        commands.insert(permission.allow.begin(), permission.allow.end());
        commands.insert(permission.deny.begin(), permission.deny.end());
    }
    return commands.size();
}

TEST(PermissionManifests, CountsAndKindsOfEveryManifest) {
    auto manifests = build_permission_manifests();
    ASSERT_EQ(manifests.size(), 14u);
    struct Row {
        std::string key;
        std::size_t commands, permissions;
        std::optional<std::size_t> default_set;
    };
    // Together with the size check above, 14 distinct keys that are all found leave no room for an
    // unlisted manifest. The last column is nullopt where a manifest must have no default set,
    // which is different from an empty one.
    const Row rows[] = {
        {korvel::host::kAppManifestKey, 6, 12, std::nullopt},
        {"core", 0, 0, 9},
        {"core:app", 15, 30, 8},
        {"core:event", 4, 8, 4},
        {"core:image", 5, 10, 5},
        {"core:menu", 22, 44, 22},
        {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1},
        {"core:tray", 12, 24, 12},
        {"core:webview", 18, 36, 4},
        {"core:window", 78, 156, 28},
        {"dialog", 3, 10, 3},
        {"process", 2, 4, 2},
        {"updater", 4, 8, 4},
    };
    std::size_t permissions = 0, allow = 0, commands = 0, sets = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        ASSERT_TRUE(manifests.contains(row.key));
        const auto& manifest = manifests.at(row.key);
        EXPECT_EQ(commands_of(manifest), row.commands);
        EXPECT_EQ(manifest.permissions.size(), row.permissions);
        ASSERT_EQ(manifest.default_set.has_value(), row.default_set.has_value());
        if (manifest.default_set) {
            ++sets;
            EXPECT_EQ(manifest.default_set->identifier, "default");
            EXPECT_EQ(manifest.default_set->description, "");
            EXPECT_EQ(manifest.default_set->permissions.size(), *row.default_set);
        }
        EXPECT_TRUE(manifest.permission_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema);
        for (const auto& [id, permission] : manifest.permissions) {
            EXPECT_EQ(id, permission.identifier);
            // The sum makes each permission name exactly one command, either allowed or denied,
            // never both.
            EXPECT_EQ(permission.allow.size() + permission.deny.size(), 1u) << id;
            EXPECT_FALSE(permission.description || permission.version || permission.scope_allow ||
                         permission.scope_deny);
            EXPECT_TRUE(permission.platforms.empty());
            allow += permission.allow.size();
            // Default sets hold allow permissions of their own manifest only.
        }
        // The members of core are references such as core:path:default, which are not keys in its
        // own permissions, so the lookup below would fail for it.
        if (manifest.default_set && row.key != "core") {
            for (const auto& member : manifest.default_set->permissions) {
                ASSERT_TRUE(manifest.permissions.contains(member)) << member;
                EXPECT_EQ(manifest.permissions.at(member).allow.size(), 1u) << member;
            }
        }
        permissions += manifest.permissions.size();
        commands += row.commands;
    }
    // Two permissions per command would give 2 * 178 = 356. The dialog manifest has 10 for its 3
    // commands, 4 more than 6, hence 360, half of them allowing. Of the 14 manifests only the
    // app's has no default set, hence 13 sets.
    EXPECT_EQ(permissions, 360u);
    EXPECT_EQ(allow, 180u);
    EXPECT_EQ(commands, 178u);
    EXPECT_EQ(sets, 13u);
}

TEST(PermissionManifests, AppManifestNamesEachPermissionAfterItsCommand) {
    auto manifests = build_permission_manifests();
    const auto& app = manifests.at(korvel::host::kAppManifestKey);
    const auto& allow = app.permissions.at("allow-set-print-dialog-active");
    // The identifier is written with hyphens, the command it names with underscores.
    EXPECT_EQ(allow.allow, std::vector<std::string>{"set_print_dialog_active"});
    EXPECT_TRUE(allow.deny.empty());
    const auto& deny = app.permissions.at("deny-set-print-dialog-active");
    EXPECT_EQ(deny.deny, std::vector<std::string>{"set_print_dialog_active"});
    EXPECT_TRUE(deny.allow.empty());
}

TEST(PermissionManifests, CoreDefaultSetReachesExactlyTheCommandsTheTableGrantsTheLoaderPage) {
    auto manifests = build_permission_manifests();
    const auto& core = manifests.at("core");
    EXPECT_TRUE(core.permissions.empty());
    std::vector<std::string> expected_order = {"core:path:default",    "core:event:default",     "core:window:default",
                                               "core:webview:default", "core:app:default",       "core:image:default",
                                               "core:resources:default", "core:menu:default",    "core:tray:default"};
    EXPECT_EQ(core.default_set->permissions, expected_order);
    std::set<std::string> reached;
    for (const auto& reference : core.default_set->permissions) {
        // Cutting at the last colon turns core:path:default into the manifest key core:path.
        // Cutting at the first would leave just core.
        auto key = reference.substr(0, reference.rfind(':'));
        const auto& group = manifests.at(key);
        for (const auto& member : group.default_set->permissions) {
            // Dropping the 5 characters of "core:" leaves the group name, so a command join in
            // core:path becomes path|join, the form of the table's keys.
            reached.insert(key.substr(5) + "|" + group.permissions.at(member).allow.at(0));
        }
    }
    // The nine default sets hold 8 + 4 + 28 + 4 + 8 + 5 + 1 + 22 + 12 = 92 permissions, so no two
    // of them reach the same command.
    EXPECT_EQ(reached.size(), 92u);
    auto table = build_permission_table();
    std::set<std::string> granted;
    for (const auto& [key, grants] : table.allowed) {
        // Keys without a bar are the app's own commands, which do not come from the core set.
        if (key.find('|') != std::string::npos) granted.insert(key);
    }
    EXPECT_EQ(reached, granted);
}

}  // namespace
}  // namespace korvel_desktop
