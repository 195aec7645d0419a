// Reads the resources back from a program that carries them, as Windows' loader and
// Explorer read them.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The primary language is 9 and the sublanguage 1, shifted left by ten bits: 0x0400 + 0x09 =
// 0x0409.
constexpr WORD kEnglishUnitedStates = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::filesystem::path carrier() { return std::filesystem::u8path(KORVEL_RESOURCE_CARRIER); }

// Binary mode keeps line ends and control bytes as they are, which the byte comparisons below
// need. A file that cannot be opened gives an empty string.
std::string read_file(const char* path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Owns the module handle and frees it once, so an object of this class must not be copied.
class ResourceModule {
public:
    // The two flags map the file for its resources only: its entry point does not run and its
    // imports are not loaded. A failed load leaves a null handle, which each test checks through
    // get() before it asks for resources.
    ResourceModule()
        : module_(LoadLibraryExW(carrier().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceModule() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }
    // The bytes of one resource in US English, empty when it is missing.
    std::string bytes(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceExW(module_, type, name, kEnglishUnitedStates);
        if (!found) return {};
        // The loaded resource needs no release of its own. Its bytes lie in the mapped module, so
        // they are copied into a string that stays valid after FreeLibrary.
        HGLOBAL loaded = LoadResource(module_, found);
        auto* data = static_cast<const char*>(LockResource(loaded));
        return data ? std::string(data, SizeofResource(module_, found)) : std::string();
    }
    // How many resources of the type exist, in any language.
    int count(LPCWSTR type) const {
        int n = 0;
        // The lambda captures nothing, so that it converts to the plain callback pointer; the
        // address of n travels through the LONG_PTR instead. Returning TRUE keeps the enumeration
        // going. A name is counted once even if it exists in several languages, and a type with no
        // resources gives 0.
        EnumResourceNamesW(module_, type, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR counter) -> BOOL {
            ++*reinterpret_cast<int*>(counter);
            return TRUE;
        }, reinterpret_cast<LONG_PTR>(&n));
        return n;
    }

private:
    HMODULE module_;
};

#pragma pack(push, 2)
// The resource stores these records without padding. With 2-byte packing the header takes 6 bytes
// and an entry 14; default alignment would round the entry up to 16, and each one after the first
// would be read from the wrong place.
struct GroupIconHeader {
    WORD reserved, type, count;
};
struct GroupIconEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST(ExecutableResourcesTest, icon_group_32512_holds_seven_png_images_with_ids_1_to_7) {
    ResourceModule module;
    ASSERT_TRUE(module.get());
    std::string group = module.bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header;
    std::memcpy(&header, group.data(), sizeof header);
    ASSERT_EQ(header.count, 7);
    // 6 + 7 * 14 = 104 bytes, so nothing follows the last entry.
    ASSERT_EQ(group.size(), sizeof header + 7 * sizeof(GroupIconEntry));
    EXPECT_EQ(module.count(RT_GROUP_ICON), 1);
    EXPECT_EQ(module.count(RT_ICON), 7);

    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7; ++i) {
        GroupIconEntry entry;
        // Copied out because an entry need not be aligned inside the string. The last one, i = 6,
        // starts at 6 + 6 * 14 = 90.
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        SCOPED_TRACE("image " + std::to_string(i + 1));
        EXPECT_EQ(entry.id, i + 1);
        // The width is a single byte, which cannot hold 256, so the format writes that size as 0.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.bit_count, 32);
        std::string image = module.bytes(RT_ICON, MAKEINTRESOURCEW(entry.id));
        EXPECT_EQ(image.size(), entry.bytes);
        EXPECT_TRUE(image.starts_with("\x89PNG")) << "stored as PNG";
    }
    // The images are those of icons/icon.ico, unchanged.
    std::string ico = read_file(KORVEL_ICON_FILE);
    // The loop above has shown that id 7 is the 256-pixel image. Its bytes must occur in the .ico
    // file as one unbroken run.
    std::string largest = module.bytes(RT_ICON, MAKEINTRESOURCEW(7));
    EXPECT_NE(ico.find(largest), std::string::npos);
}

TEST(ExecutableResourcesTest, the_icon_loads_by_its_identifier) {
    ResourceModule module;
    ASSERT_TRUE(module.get());
    // Loaded without LR_SHARED, so the icon belongs to the test and is destroyed at the end.
    HICON icon = static_cast<HICON>(LoadImageW(module.get(), MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, 0));
    ASSERT_TRUE(icon) << GetLastError();
    ICONINFO info{};
    // GetIconInfo creates new bitmaps for colour and mask. They belong to the caller and must be
    // deleted apart from the icon.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

// Looks up one string in the table named 000004b0, which is language 0 and code page 0x04B0 =
// 1200. The returned length counts the closing NUL, so 1.0.11 is reported as 7 and cut to 6. A
// missing string comes back as a visible marker, which makes the comparison fail with a readable
// text.
std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
    std::wstring query = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return L"<missing>";
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(ExecutableResourcesTest, version_resource_gives_1_0_11_0_and_its_strings) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(carrier().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(carrier().c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first. Here the high word is 1 and the low word 0, giving 1.0;
    // the LS half in the same way gives 11.0, together 1.0.11.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 11));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 11));
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"CompanyName", L"korvel"}, {L"FileDescription", L"KORVEL"}, {L"FileVersion", L"1.0.11"},
        {L"ProductName", L"KORVEL"}, {L"ProductVersion", L"1.0.11"}};
    for (const auto& [name, value] : strings) EXPECT_EQ(version_string(block, name), value) << std::filesystem::path(name).string();

    DWORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u) << "one translation";
    // The low word is the language, 0, and the high word the code page, 1200. The pair must match
    // the table name that version_string asks for, since readers build that name from it.
    EXPECT_EQ(*translation, MAKELONG(0, 1200));

    // The strings stand in the table in this order.
    std::wstring raw(reinterpret_cast<const wchar_t*>(block.data()), block.size() / sizeof(wchar_t));
    std::size_t at = 0;
    for (const auto& [name, value] : strings) {
        // Each search starts where the previous name was found, so a name that stands earlier in
        // the block than its predecessor is not found and the test fails.
        std::size_t found = raw.find(name, at);
        ASSERT_NE(found, std::wstring::npos);
        at = found;
    }
}

TEST(ExecutableResourcesTest, the_manifest_holds_the_common_controls_dependency_and_nothing_else) {
    ResourceModule module;
    ASSERT_TRUE(module.get());
    EXPECT_EQ(module.count(RT_MANIFEST), 1);
    std::string manifest = module.bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_EQ(manifest, read_file(KORVEL_MANIFEST_FILE));
    auto occurrences = [&](const std::string& what) {
        int n = 0;
        for (auto at = manifest.find(what); at != std::string::npos; at = manifest.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("<dependency>"), 1);
    // One identity in the whole text means that only the dependency has one; the program states
    // none for itself.
    EXPECT_EQ(occurrences("<assemblyIdentity "), 1);
    EXPECT_EQ(occurrences("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), 1);
    EXPECT_EQ(occurrences("publicKeyToken=\"6595b64144ccf1df\""), 1);
    for (const char* absent : {"trustInfo", "requestedExecutionLevel", "dpiAware", "compatibility"})
        EXPECT_EQ(occurrences(absent), 0) << absent;
}

TEST(ExecutableResourcesTest, the_program_is_of_the_graphical_subsystem) {
    std::string image = read_file(KORVEL_RESOURCE_CARRIER);
    ASSERT_GT(image.size(), 0x40u);
    std::uint32_t pe_offset = 0;
    // The DOS header is 0x40 bytes long and holds the offset of the PE signature in its last four
    // bytes, at 0x3C. The size check above covers this read.
    std::memcpy(&pe_offset, image.data() + 0x3C, 4);
    // The subsystem field is two bytes at offset 68 of the optional header, in 32-bit and 64-bit
    // images alike. It ends 24 + 70 bytes after the signature starts, so the reads below stay
    // inside the image.
    ASSERT_LT(pe_offset + 24 + 70, image.size());
    ASSERT_EQ(image.compare(pe_offset, 4, std::string("PE\0\0", 4)), 0);
    std::uint16_t subsystem = 0;
    // The optional header follows the 4-byte signature and the 20-byte file header.
    std::memcpy(&subsystem, image.data() + pe_offset + 24 + 68, 2);
    EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
