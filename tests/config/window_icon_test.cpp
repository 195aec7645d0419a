// The window icon against the application icon's 16 px image, decoded with gdk-pixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "config/embedded_config.hpp"

namespace korvel_desktop {
namespace {

korvel::host::EmbeddedConfig make_config() {
    return build_embedded_config(std::make_unique<PageAssets>(PageAssets::embedded()));
}

// The window icon is the 16 px image of the application icon.
TEST(WindowIcon, EqualsTheSixteenPixelImageOfTheApplicationIcon) {
    auto config = make_config();
    ASSERT_TRUE(config.default_window_icon);
    const auto& icon = *config.default_window_icon;
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    // 16 * 16 pixels at 4 bytes each make 1024 bytes, with no padding between rows.
    ASSERT_EQ(icon.rgba.size(), 1024u);

    std::ifstream in(KORVEL_SOURCE_DIR "/icons/icon.ico", std::ios::binary);
    std::vector<unsigned char> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // If the file cannot be opened the vector is empty, and the test stops here before the 6-byte
    // ICO header is read.
    ASSERT_GE(ico.size(), 6u);
    auto u16 = [&](std::size_t at) { return ico[at] | (ico[at + 1] << 8); };
    // ICO numbers are little-endian. The upper half is widened to unsigned before the shift, as
    // shifting it as an int could overflow.
    auto u32 = [&](std::size_t at) { return u16(at) | (static_cast<std::uint32_t>(u16(at + 2)) << 16); };
    ASSERT_EQ(u16(4), 7);  // seven images
    std::vector<int> sizes;
    const unsigned char* png16 = nullptr;
    std::size_t png16_size = 0;
    for (int i = 0; i < 7; ++i) {
        // Directory entries are 16 bytes each and follow the header, so entry 2 starts at 6 + 32 =
        // 38.
        std::size_t entry = 6 + 16 * i;
        // The width is a single byte, in which 0 stands for 256.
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
    // Closing the loader completes the decoding, so it has to come before the pixbuf is read.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < 16; ++y) {
        // Rows are compared singly because the pixbuf may pad them to its stride, while the icon's
        // rows are exactly 64 bytes.
        EXPECT_EQ(std::memcmp(pixels + y * stride, icon.rgba.data() + y * 64, 64), 0) << "row " << y;
    }
    // The loader owns the pixbuf, so it is released only after the last pixel is read.
    g_object_unref(loader);
}

}  // namespace
}  // namespace korvel_desktop
