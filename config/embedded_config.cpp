/*
 * Fills one EmbeddedConfig with the shell's fixed values: product identity, the main window,
 * updater settings, permissions and icon. The page assets are the only input and are moved into
 * the result. Steps run in sequence, and the version text has to be set before it is parsed into
 * the package information. A version that does not parse goes to fatal_stop instead of being
 * returned as an error.
 */
#include "config/embedded_config.hpp"

#include <string>

#include "config/deployment_settings.hpp"
#include "icons/window_icon.hpp"
#include "support/contract.hpp"
#include "support/fatal.hpp"
#include "support/product_version.hpp"
#include "support/semver.hpp"

namespace korvel_desktop {

namespace {

// The version text is a constant; a version that no longer parses is a programming error.
korvel::support::Semver parse_version(const std::string& text) {
    // The check must come before the dereference below, as a failed parse holds no version.
    auto version = korvel::support::parse_semver(text);
    if (!version) korvel::support::fatal_stop("invalid application version: " + text);
    return std::move(*version);
}

}  // namespace

korvel::host::EmbeddedConfig build_embedded_config(std::unique_ptr<PageAssets> assets) {
    korvel::host::EmbeddedConfig config;
    // A reference, so everything set through it lands in the config that is returned.
    auto& settings = config.settings;

    settings.product_name = "KORVEL";
    settings.version = std::string(korvel::support::kProductVersion);
    settings.identifier = "com.korvel.platform";

    korvel::host::WindowConfig main;
    // The window patterns in the permission table are compiled from this same constant; a window
    // with another label would not match those grants.
    main.label = std::string(korvel::contract::kMainWindowLabel);
    main.bridge = true;
    main.url = "index.html";
    main.title = "KORVEL";
    main.width = 1280;
    main.height = 800;
    main.min_width = 900;
    main.min_height = 600;
    main.maximized = true;
    settings.windows.push_back(std::move(main));

    settings.build.frontend_dist = "../ui";
    settings.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};

    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["endpoints"] = nlohmann::ordered_json::array({std::string(deployment::kUpdateEndpoint)});
    updater["pubkey"] = std::string(deployment::kUpdatePubkey);
    // The JSON library reads a list of string-first pairs as an object, so this becomes
    // {"installMode": "passive"}.
    updater["windows"] = {{"installMode", "passive"}};
    settings.plugins = nlohmann::ordered_json::object();
    settings.plugins["updater"] = std::move(updater);

    config.page_assets = std::move(assets);

    config.package_info.name = "KORVEL";
    config.package_info.version = parse_version(settings.version);
    config.package_info.authors = "";
    config.package_info.description = "KORVEL desktop shell";
    config.package_info.crate_name = "korvel-desktop";

    // Manifests and table both draw on the contract's list of page commands, so a command added
    // there reaches both.
    config.permission_manifests = build_permission_manifests();
    config.permission_table = build_permission_table();

    auto icon = default_window_icon_rgba();
    config.default_window_icon = korvel::host::Image{icon, 16, 16};
    return config;
}

}  // namespace korvel_desktop
