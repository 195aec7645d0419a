/*
 * Checks the configuration compiled into the program: identity, window, updater plugin, permission
 * table and the served page. Each EmbeddedConfig test builds its own config through make_config,
 * so no test sees state left by another. The PageAssets tests work on the assets and the Brotli
 * decoder directly. The expected values are written out here, so a deliberate change to the config
 * needs the same change in these tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "config/embedded_config.hpp"
#include "net/url.hpp"

namespace korvel_desktop {
namespace {

korvel::host::EmbeddedConfig make_config() {
    // The config takes ownership of the assets through the unique_ptr and exposes them again as
    // page_assets.
    return build_embedded_config(std::make_unique<PageAssets>(PageAssets::embedded()));
}

TEST(EmbeddedConfig, IdentityVersionAndTheOneWindow) {
    auto config = make_config();
    EXPECT_EQ(config.settings.product_name, "KORVEL");
    EXPECT_EQ(config.settings.identifier, "com.korvel.platform");
    EXPECT_EQ(config.package_info.version.to_string(), "1.0.11");
    EXPECT_EQ(config.package_info.crate_name, "korvel-desktop");
    ASSERT_EQ(config.settings.windows.size(), 1u);
    const auto& main = config.settings.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "KORVEL");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, 900);
    EXPECT_EQ(main.min_height, 600);
    EXPECT_TRUE(main.maximized);
    EXPECT_TRUE(main.resizable && main.decorations && main.closable && main.visible && main.focus);
    EXPECT_FALSE(main.zoom_hotkeys_enabled);
    EXPECT_FALSE(main.incognito);
    EXPECT_FALSE(config.settings.security.csp);
    EXPECT_FALSE(config.settings.global_page_api);
    EXPECT_EQ(config.settings.bundle.icons,
              (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"}));
}

TEST(EmbeddedConfig, UpdaterIsTheOnlyPluginWithOneHttpsEndpoint) {
    auto config = make_config();
    const auto& plugins = config.settings.plugins;
    ASSERT_EQ(plugins.size(), 1u);
    const auto& updater = plugins.at("updater");
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    auto endpoint = updater.at("endpoints")[0].get<std::string>();
    // The URL must parse with the {{...}} placeholders still in it. The path is then compared on
    // the raw string, not on the parsed URL.
    auto url = korvel::net::Url::parse(endpoint);
    ASSERT_TRUE(url) << endpoint;
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(endpoint.ends_with("/v1/releases/feed/erp/{{target}}-{{arch}}/{{current_version}}")) << endpoint;
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
    // Equality with a one-member object fails on any further key, so the next check only repeats
    // this for one key by name.
    EXPECT_EQ(updater.at("windows"), nlohmann::ordered_json({{"installMode", "passive"}}));
    EXPECT_FALSE(updater.at("windows").contains("installerArgs"));
}

TEST(EmbeddedConfig, PermissionTableGrantsSixCommandsAndTheDefaultSet) {
    auto config = make_config();
    const auto& table = config.permission_table;
    // The 98 keys are 6 page commands plus the 92 commands of the core default sets. Each page
    // command has two grants, one local and one remote, which gives 92 + 2 * 6 = 104 grants, 6 of
    // them remote.
    EXPECT_EQ(table.allowed.size(), 98u);
    std::size_t grants = 0, remote = 0;
    for (const auto& [key, list] : table.allowed) {
        // A command without grants must have no key at all, so an empty list ends the test.
        ASSERT_FALSE(list.empty()) << key;
        for (const auto& grant : list) {
            ++grants;
            EXPECT_EQ(grant.window_patterns.size(), 1u);
            EXPECT_TRUE(grant.webview_patterns.empty());
            EXPECT_FALSE(grant.scope);
            if (auto* r = std::get_if<korvel::host::RemoteOrigin>(&grant.origin)) {
                ++remote;
                EXPECT_EQ(r->pattern_text, "http://127.0.0.1:18181/*");
            }
        }
    }
    EXPECT_EQ(grants, 104u);
    EXPECT_EQ(remote, 6u);
    EXPECT_TRUE(table.denied.empty());
    EXPECT_TRUE(table.has_app_manifest);
    EXPECT_EQ(table.allowed.at("check_for_update").size(), 2u);
    EXPECT_EQ(table.allowed.at("window|title").size(), 1u);
}

TEST(PageAssets, ServesTheLoaderPageDecompressedAndNothingElse) {
    auto assets = PageAssets::embedded();
    auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    std::string html(page->begin(), page->end());
    EXPECT_TRUE(html.starts_with("<!doctype html>") || html.starts_with("<!DOCTYPE html>")) << html.substr(0, 40);
    EXPECT_EQ(html.find("@KORVEL_WEB_FONT_HOST@"), std::string::npos);
    EXPECT_FALSE(assets.get("/missing.html"));
    // Assets are found only with the leading slash, although the window's url is written without
    // one.
    EXPECT_FALSE(assets.get("index.html"));
    EXPECT_EQ(assets.list(), std::vector<std::string>{"/index.html"});
    EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
}

TEST(PageAssets, CorruptDataDecodesToNothing) {
    const unsigned char junk[] = {0x1b, 0xff, 0xff, 0xff, 0x00, 0x12};
    // Bad input must come back as an empty result; an exception would fail the test too.
    EXPECT_FALSE(brotli_decompress(junk));
}

TEST(EmbeddedConfig, BuildingTwiceFromEqualAssetsGivesEqualRecords) {
    auto a = make_config();
    auto b = make_config();
    EXPECT_EQ(a.settings.plugins, b.settings.plugins);
    EXPECT_EQ(a.permission_table.allowed.size(), b.permission_table.allowed.size());
    // The cast holds because make_config puts a PageAssets in. The objects are compared by value,
    // as the two configs own separate instances.
    EXPECT_TRUE(*static_cast<PageAssets*>(a.page_assets.get()) == *static_cast<PageAssets*>(b.page_assets.get()));
}

}  // namespace
}  // namespace korvel_desktop
