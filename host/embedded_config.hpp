#pragma once
// The compiled-in configuration the framework builds an application from. The framework
// defines its shape; config/ fills it in.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/asset_provider.hpp"
#include "host/permission_table.hpp"
#include "host/permission_manifest.hpp"
#include "support/contract.hpp"
#include "support/semver.hpp"

namespace korvel::host {

// One window of the window list. Only the settings this host acts on are fields; every
// other window setting of the framework keeps its default.
struct WindowConfig {
    std::string label = std::string(contract::kMainWindowLabel);
    bool bridge = false;  // the command bridge and its page script
    bool create = true;
    std::string url = "index.html";  // an embedded page, or an absolute address
    std::string title;
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool center = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool fullscreen = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    std::optional<bool> devtools;  // unset: on in debug builds, off in release builds
    bool javascript_disabled = false;
};

struct SecuritySettings {
    std::optional<std::string> csp;  // none: pages get no content security policy
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool asset_protocol_enabled = false;
};

struct BuildSettings {
    std::string frontend_dist = "../ui";
};

struct PackagingSettings {
    std::vector<std::string> icons;
};

struct AppSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecuritySettings security;
    bool global_page_api = false;
    BuildSettings build;
    PackagingSettings bundle;
    nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
};

struct PackageInfo {
    std::string name;
    support::Semver version;
    std::string authors;
    std::string description;
    std::string crate_name;  // the package name
};

// RGBA, 8 bits a channel, not premultiplied, rows from the top. The pixels are constant
// data owned by the program image.
struct Image {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct EmbeddedConfig {
    AppSettings settings;
    PackageInfo package_info;
    std::optional<std::vector<std::uint8_t>> app_icon;
    std::optional<Image> default_window_icon;
    PermissionManifests permission_manifests;
    PermissionTable permission_table;
    std::unique_ptr<AssetProvider> page_assets;
    std::optional<std::vector<std::string>> service_page_scripts;
};

}  // namespace korvel::host
