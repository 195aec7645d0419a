// The update package's check and hand-over in the Windows form, on the libsodium and libzip
// cross-built for it: signatures made by the minisign tool, and install_package handing NSIS,
// ZIP and MSI packages over to a stand-in installer through ShellExecuteW.

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "handover_test_support.hpp"
#include "update/install_package.hpp"
#include "update/minisign_signature.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel_desktop;
using namespace korvel_desktop::testing;

// Both ways of checking must agree: verify_minisign sees the package in one call, while
// PackageSignatureCheck takes it chunk by chunk, as fetch_package does during a download.
TEST(WindowsMinisign, a_signature_of_the_minisign_tool_verifies_whole_and_piece_by_piece) {
    const std::string pubkey = fixture("release.pub.b64");
    for (const std::string name : {"installer.exe", "package.zip", "installer.msi", "legacy.exe"}) {
        const std::string package = fixture(name);
        const std::string signature = fixture(name + ".release.sig.b64");
        const auto whole = verify_minisign(pubkey, signature, package);
        EXPECT_TRUE(whole) << name << ": " << whole.error().text;
        PackageSignatureCheck check(pubkey, signature);
        // substr cuts the last piece to what is left, so a package of 2500 bytes would arrive as
        // 1000, 1000 and 500.
        for (std::size_t at = 0; at < package.size(); at += 1000) check.update(std::string_view(package).substr(at, 1000));
        // finish is given the whole package besides the pieces already fed to it, the same call
        // fetch_package makes.
        const auto pieces = check.finish(package);
        EXPECT_TRUE(pieces) << name << ": " << pieces.error().text;
    }
}

TEST(WindowsMinisign, refuses_changed_bytes_and_another_key) {
    const std::string pubkey = fixture("release.pub.b64");
    const std::string package = fixture("installer.exe");
    std::string changed = package;
    // Flipping one bit leaves the length as it was, so only the content can make the check fail.
    changed[changed.size() / 2] ^= 0x01;
    struct Case {
        const char* what;
        std::string package;
        std::string signature;
        std::string text;
    };
    // The third case passes the unchanged package, so its refusal comes from the key; its text
    // differs from the one for changed bytes, which keeps the two causes apart.
    const std::vector<Case> cases = {
        {"one bit changed", changed, fixture("installer.exe.release.sig.b64"), "The signature verification failed"},
        {"one byte less", package.substr(0, package.size() - 1), fixture("installer.exe.release.sig.b64"),
         "The signature verification failed"},
        {"another key's signature", package, fixture("installer.exe.other.sig.b64"),
         "The signature was created with a different key than the one provided"},
    };
    for (const auto& c : cases) {
        const auto result = verify_minisign(pubkey, c.signature, c.package);
        // Ends the test on an unexpected success, because error() must not be called on a result
        // that holds a value.
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().kind, UpdateFailureKind::SignatureRejected) << c.what;
        EXPECT_EQ(result.error().text, c.text) << c.what;
    }
}

TEST(WindowsInstallPackage, hands_an_nsis_package_to_shell_execute_after_the_hook_and_exits_with_zero) {
    HandOver hand_over;
    // On Windows the statement runs in a child process that starts this test again, which is why
    // hand_over is set up before it. If install_package returned instead of ending the process,
    // the death test would fail.
    EXPECT_EXIT((void)install_package(hand_over.candidate(), fixture("installer.exe")), ::testing::ExitedWithCode(0), "");
    // The installer is a process of its own and may still be running when the child has exited, so
    // its record is waited for.
    const auto record = hand_over.wait_for_launch();
    ASSERT_TRUE(record) << "the installer ran";
    EXPECT_TRUE(fs::exists(hand_over.hook_mark()));
    const fs::path folder = hand_over.update_folder();
    // The last six characters differ from run to run, so they are matched by pattern, for example
    // KORVEL-1.0.12-updater-a1B2c3.
    EXPECT_TRUE(std::regex_match(utf8(folder.filename()), std::regex("KORVEL-1\\.0\\.12-updater-[A-Za-z0-9]{6}")))
        << utf8(folder);
    const Launch launch = recorded_launch(*record);
    EXPECT_TRUE(same_file(launch.program, folder / "KORVEL-1.0.12-installer.exe")) << launch.program;
    // The first start argument, the program's own path, is left out. The folder has a space and is
    // therefore quoted, and its final backslash is doubled so that it does not escape the closing
    // quote.
    EXPECT_EQ(launch.arguments, R"(/P /R /UPDATE /ARGS --cloud "C:\My Files\\")");
    EXPECT_EQ(korvel::testing::read_text(folder / "KORVEL-1.0.12-installer.exe"), fixture("installer.exe"));
}

TEST(WindowsInstallPackage, unpacks_a_zip_package_and_starts_its_installer) {
    HandOver hand_over;
    EXPECT_EXIT((void)install_package(hand_over.candidate(), fixture("package.zip")), ::testing::ExitedWithCode(0), "");
    const auto record = hand_over.wait_for_launch();
    ASSERT_TRUE(record) << "the installer ran";
    const fs::path folder = hand_over.update_folder();
    // The readme and the docs folder show that the archive is unpacked whole, not just its
    // installer.
    EXPECT_EQ(korvel::testing::read_text(folder / "readme.txt"), "read me");
    EXPECT_TRUE(fs::is_directory(folder / "docs"));
    const Launch launch = recorded_launch(*record);
    // An installer from an archive keeps its own name, unlike a bare package, which is written as
    // KORVEL-1.0.12-installer with its extension.
    EXPECT_TRUE(same_file(launch.program, folder / "setup.exe")) << launch.program;
    EXPECT_EQ(launch.arguments, R"(/P /R /UPDATE /ARGS --cloud "C:\My Files\\")");
}

TEST(WindowsInstallPackage, hands_an_msi_package_to_msiexec_of_the_system_folder) {
    HandOver hand_over;
    // %SYSTEMROOT% points at a folder whose System32\msiexec.exe is the stand-in; its name
    // is outside every ANSI code page, so only the UTF-16 environment has it whole.
    const fs::path system_root = hand_over.temp().parent_path() / L"windows \u2713 \u65e5\u672c";
    // The child runs these lines too, with the same root folder. Without this test its copy_file
    // would throw, since the parent has already put msiexec.exe there and copy_file does not
    // overwrite by default.
    if (!::testing::internal::InDeathTestChild()) {
        fs::create_directories(system_root / "System32");
        fs::copy_file(fs::u8path(KORVEL_LAUNCH_RECORD_STUB), system_root / "System32" / "msiexec.exe");
    }
    EnvOverride root(L"SYSTEMROOT", system_root.wstring());
    EXPECT_EXIT((void)install_package(hand_over.candidate(), fixture("installer.msi")), ::testing::ExitedWithCode(0), "");
    const auto record = hand_over.wait_for_launch();
    ASSERT_TRUE(record) << "msiexec ran";
    const fs::path folder = hand_over.update_folder();
    const Launch launch = recorded_launch(*record);
    EXPECT_TRUE(same_file(launch.program, system_root / "System32" / "msiexec.exe")) << launch.program;
    // Inside the quoted LAUNCHAPPARGS value each quote is written twice, and the final backslash
    // stays single, unlike in the NSIS form. The three quotes at the end are the doubled closing
    // quote of the folder and the one that closes the value.
    EXPECT_EQ(launch.arguments, "/i \"" + utf8(folder / "KORVEL-1.0.12-installer.msi") +
                                    R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--cloud ""C:\My Files\""")");
}

}  // namespace
