#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "config/embedded_config.hpp"
#include "net/url.hpp"

namespace korvel_desktop {
namespace {

korvel::host::EmbeddedConfig make_config() {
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
    auto url = korvel::net::Url::parse(endpoint);
    ASSERT_TRUE(url) << endpoint;
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_TRUE(endpoint.ends_with("/v1/releases/feed/erp/{{target}}-{{arch}}/{{current_version}}")) << endpoint;
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
    EXPECT_EQ(updater.at("windows"), nlohmann::ordered_json({{"installMode", "passive"}}));
    EXPECT_FALSE(updater.at("windows").contains("installerArgs"));
}

TEST(EmbeddedConfig, PermissionTableGrantsSixCommandsAndTheDefaultSet) {
    auto config = make_config();
    const auto& table = config.permission_table;
    EXPECT_EQ(table.allowed.size(), 98u);
    std::size_t grants = 0, remote = 0;
    for (const auto& [key, list] : table.allowed) {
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
    EXPECT_FALSE(assets.get("index.html"));
    EXPECT_EQ(assets.list(), std::vector<std::string>{"/index.html"});
    EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
}

TEST(PageAssets, CorruptDataDecodesToNothing) {
    const unsigned char junk[] = {0x1b, 0xff, 0xff, 0xff, 0x00, 0x12};
    EXPECT_FALSE(brotli_decompress(junk));
}

TEST(EmbeddedConfig, BuildingTwiceFromEqualAssetsGivesEqualRecords) {
    auto a = make_config();
    auto b = make_config();
    EXPECT_EQ(a.settings.plugins, b.settings.plugins);
    EXPECT_EQ(a.permission_table.allowed.size(), b.permission_table.allowed.size());
    EXPECT_TRUE(*static_cast<PageAssets*>(a.page_assets.get()) == *static_cast<PageAssets*>(b.page_assets.get()));
}

// The window icon is the 16 px image of the application icon.
TEST(WindowIcon, EqualsTheSixteenPixelImageOfTheApplicationIcon) {
    auto config = make_config();
    ASSERT_TRUE(config.default_window_icon);
    const auto& icon = *config.default_window_icon;
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    ASSERT_EQ(icon.rgba.size(), 1024u);

    std::ifstream in(KORVEL_SOURCE_DIR "/icons/icon.ico", std::ios::binary);
    std::vector<unsigned char> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(ico.size(), 6u);
    auto u16 = [&](std::size_t at) { return ico[at] | (ico[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); };
    ASSERT_EQ(u16(4), 7);  // seven images
    std::vector<int> sizes;
    const unsigned char* png16 = nullptr;
    std::size_t png16_size = 0;
    for (int i = 0; i < 7; ++i) {
        std::size_t entry = 6 + 16 * i;
        int size = ico[entry] == 0 ? 256 : ico[entry];
        sizes.push_back(size);
        const unsigned char* data = ico.data() + u32(entry + 12);
        EXPECT_EQ(std::memcmp(data, "\x89PNG", 4), 0) << "image " << size << " is stored as PNG";
        if (size == 16) {
            png16 = data;
            png16_size = u32(entry + 8);
        }
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
    ASSERT_NE(png16, nullptr);

    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png16, png16_size, nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(std::memcmp(pixels + y * stride, icon.rgba.data() + y * 64, 64), 0) << "row " << y;
    }
    g_object_unref(loader);
}

}  // namespace
}  // namespace korvel_desktop
