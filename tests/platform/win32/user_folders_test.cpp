// The environment read as UTF-16, the user's own temporary directory, and the access list of
// the updater's private folder.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/environment.hpp"
#include "platform/private_files.hpp"
#include "platform/temp_directory.hpp"
#include "platform/win32/unique_handle.hpp"
#include "tests/fixtures/fixture_files.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;

TEST(EnvironmentVariable, reads_unset_empty_long_and_non_ansi_values) {
    // "Zürich ✓ 日本": outside any ANSI code page as a whole.
    const std::wstring wide = L"Z\u00fcrich \u2713 \u65e5\u672c";
    const std::string utf8 = "Z\xC3\xBCrich \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC";
    const std::wstring long_value(5000, L'x');
    SetEnvironmentVariableW(L"KORVEL_TEST_VALUE", wide.c_str());
    EXPECT_EQ(environment_variable("KORVEL_TEST_VALUE"), utf8);
    SetEnvironmentVariableW(L"KORVEL_TEST_VALUE", long_value.c_str());
    EXPECT_EQ(environment_variable("KORVEL_TEST_VALUE"), std::string(5000, 'x'));
    SetEnvironmentVariableW(L"KORVEL_TEST_VALUE", L"");
    EXPECT_EQ(environment_variable("KORVEL_TEST_VALUE"), std::string());
    SetEnvironmentVariableW(L"KORVEL_TEST_VALUE", nullptr);
    EXPECT_EQ(environment_variable("KORVEL_TEST_VALUE"), std::nullopt);
}

TEST(UserTempDirectory, is_the_one_tmp_names) {
    TempDir dir("korvel temp \u00e4");
    wchar_t old[4096];
    const DWORD length = GetEnvironmentVariableW(L"TMP", old, 4096);
    SetEnvironmentVariableW(L"TMP", dir.path().c_str());
    const auto temp = user_temp_directory();
    SetEnvironmentVariableW(L"TMP", length > 0 && length < 4096 ? old : nullptr);
    ASSERT_TRUE(temp) << temp.error().message;
    // GetTempPathW ends the folder with a backslash.
    EXPECT_EQ(korvel::testing::utf8(*temp), korvel::testing::utf8(dir.path()) + "\\");
}

// The SIDs the folder's access list grants to, in its order, and whether it is protected.
struct AccessList {
    bool is_protected = false;
    std::vector<std::wstring> granted;
};

AccessList access_list(const fs::path& path) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    PACL dacl = nullptr;
    AccessList out;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &raw) != ERROR_SUCCESS)
        return out;
    std::unique_ptr<void, decltype(&LocalFree)> descriptor(raw, &LocalFree);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(raw, &control, &revision);
    out.is_protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<PSID>(&ace->SidStart), &text)) {
            out.granted.emplace_back(text);
            LocalFree(text);
        }
    }
    return out;
}

std::wstring own_sid() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    korvel::platform::win32::UniqueHandle owned(token);
    std::vector<unsigned char> buffer(512);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
    std::wstring sid = text != nullptr ? text : L"";
    LocalFree(text);
    return sid;
}

TEST(CreatePrivateFolder, grants_the_user_and_the_system_alone) {
    TempDir dir;
    const auto folder = create_private_folder(dir.path(), "KORVEL-1.0.12-updater-");
    ASSERT_TRUE(folder) << folder.error().message;
    // Wine keeps the grants but neither their order nor the protection from inheritance.
    AccessList list = access_list(*folder);
    std::sort(list.granted.begin(), list.granted.end());
    std::vector<std::wstring> expected{own_sid(), L"S-1-5-18"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list.granted, expected);
}

}  // namespace
}  // namespace korvel::platform
