// The update package's check and hand-over in the Windows form, on the libsodium and libzip
// cross-built for it: signatures made by the minisign tool, and install_package handing NSIS,
// ZIP and MSI packages over to a stand-in installer through ShellExecuteW.

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/fixtures/fixture_files.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"
#include "update/install_package.hpp"
#include "update/minisign_signature.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel_desktop;
using korvel::testing::utf8;

// A file of tests/update/win32/make_packages.py's output.
std::string fixture(const std::string& name) {
    auto text = korvel::testing::read_text(fs::u8path(KORVEL_UPDATE_PACKAGES) / name);
    if (!text) throw std::runtime_error("missing package fixture " + name);
    return *text;
}

TEST(WindowsMinisign, a_signature_of_the_minisign_tool_verifies_whole_and_piece_by_piece) {
    const std::string pubkey = fixture("release.pub.b64");
    for (const std::string name : {"installer.exe", "package.zip", "installer.msi", "legacy.exe"}) {
        const std::string package = fixture(name);
        const std::string signature = fixture(name + ".release.sig.b64");
        const auto whole = verify_minisign(pubkey, signature, package);
        EXPECT_TRUE(whole) << name << ": " << whole.error().text;
        PackageSignatureCheck check(pubkey, signature);
        for (std::size_t at = 0; at < package.size(); at += 1000) check.update(std::string_view(package).substr(at, 1000));
        const auto pieces = check.finish(package);
        EXPECT_TRUE(pieces) << name << ": " << pieces.error().text;
    }
}

TEST(WindowsMinisign, refuses_changed_bytes_and_another_key) {
    const std::string pubkey = fixture("release.pub.b64");
    const std::string package = fixture("installer.exe");
    std::string changed = package;
    changed[changed.size() / 2] ^= 0x01;
    struct Case {
        const char* what;
        std::string package;
        std::string signature;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"one bit changed", changed, fixture("installer.exe.release.sig.b64"), "The signature verification failed"},
        {"one byte less", package.substr(0, package.size() - 1), fixture("installer.exe.release.sig.b64"),
         "The signature verification failed"},
        {"another key's signature", package, fixture("installer.exe.other.sig.b64"),
         "The signature was created with a different key than the one provided"},
    };
    for (const auto& c : cases) {
        const auto result = verify_minisign(pubkey, c.signature, c.package);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().kind, UpdateFailureKind::SignatureRejected) << c.what;
        EXPECT_EQ(result.error().text, c.text) << c.what;
    }
}

std::string read_env(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    if (length == 0 || length >= 4096) throw std::runtime_error("the death test's parent set no folder");
    return utf8(fs::path(std::wstring(value, length)));
}

// Sets a variable of this process for its scope, and puts the old value back.
class EnvOverride {
public:
    EnvOverride(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        wchar_t old[4096];
        const DWORD length = GetEnvironmentVariableW(name_.c_str(), old, 4096);
        if (length > 0 && length < 4096) old_ = std::wstring(old, length);
        SetEnvironmentVariableW(name_.c_str(), value.c_str());
    }
    ~EnvOverride() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

UpdateCandidate candidate_for() {
    UpdateCandidate candidate;
    candidate.version = "1.0.12";
    candidate.product_name = "KORVEL";
    candidate.install_mode = "passive";
    candidate.start_args = {"C:\\Program Files\\KORVEL\\korvel-desktop.exe", "--cloud", R"(C:\My Files\)"};
    return candidate;
}

// The folders of one hand-over: the user's temporary directory (TMP), the stand-in's record
// and the hook's mark. The death test's child runs the test from its start again; it takes
// the folders its parent set up from the environment it inherited.
class HandOver {
public:
    HandOver() {
        if (::testing::internal::InDeathTestChild()) {
            root_ = fs::u8path(read_env(L"KORVEL_TEST_HANDOVER"));
            return;
        }
        // ASCII: the death test keeps its own files in TMP through the ANSI functions.
        dir_.emplace("korvel hand-over");
        root_ = dir_->path();
        fs::create_directories(temp());
        SetEnvironmentVariableW(L"KORVEL_TEST_HANDOVER", root_.c_str());
        SetEnvironmentVariableW(L"TMP", temp().c_str());
        SetEnvironmentVariableW(L"TEMP", temp().c_str());
        SetEnvironmentVariableW(L"KORVEL_LAUNCH_RECORD", (root_ / "launch.txt").c_str());
    }
    ~HandOver() {
        for (const wchar_t* name : {L"KORVEL_TEST_HANDOVER", L"TMP", L"TEMP", L"KORVEL_LAUNCH_RECORD"})
            SetEnvironmentVariableW(name, nullptr);
    }
    fs::path temp() const { return root_ / "user temp"; }
    fs::path hook_mark() const { return root_ / "hook-ran"; }
    std::optional<std::string> wait_for_launch() const { return korvel::testing::wait_for_file(root_ / "launch.txt"); }
    UpdateCandidate candidate() const {
        UpdateCandidate candidate = candidate_for();
        const fs::path mark = hook_mark();
        candidate.pre_install_hook =
            std::make_shared<const PreInstallHook>([mark] { korvel::testing::write_text(mark, "ran"); });
        return candidate;
    }
    // The one folder install_package made under the temporary directory.
    fs::path update_folder() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(temp())) found.push_back(entry.path());
        if (found.size() != 1) throw std::runtime_error(std::to_string(found.size()) + " entries in the temporary directory");
        return found[0];
    }

private:
    std::optional<korvel::testing::TempDir> dir_;
    fs::path root_;
};

struct Launch {
    std::string program;
    std::string arguments;
};

// The stand-in's command line: the program (quoted by ShellExecuteW) and the rest.
Launch recorded_launch(const std::string& record) {
    const auto lines = korvel::testing::record_values(record, "cmdline");
    if (lines.size() != 1) throw std::runtime_error("no command line in " + record);
    const std::string& line = lines[0];
    const std::size_t end = line.starts_with('"') ? line.find('"', 1) + 1 : line.find(' ');
    std::string program = line.substr(0, end);
    if (program.starts_with('"')) program = program.substr(1, program.size() - 2);
    return {program, end < line.size() ? line.substr(end + 1) : ""};
}

bool same_file(const std::string& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(fs::u8path(a), b, ec);
}

TEST(WindowsInstallPackage, hands_an_nsis_package_to_shell_execute_after_the_hook_and_exits_with_zero) {
    HandOver hand_over;
    EXPECT_EXIT((void)install_package(hand_over.candidate(), fixture("installer.exe")), ::testing::ExitedWithCode(0), "");
    const auto record = hand_over.wait_for_launch();
    ASSERT_TRUE(record) << "the installer ran";
    EXPECT_TRUE(fs::exists(hand_over.hook_mark()));
    const fs::path folder = hand_over.update_folder();
    EXPECT_TRUE(std::regex_match(utf8(folder.filename()), std::regex("KORVEL-1\\.0\\.12-updater-[A-Za-z0-9]{6}")))
        << utf8(folder);
    const Launch launch = recorded_launch(*record);
    EXPECT_TRUE(same_file(launch.program, folder / "KORVEL-1.0.12-installer.exe")) << launch.program;
    EXPECT_EQ(launch.arguments, R"(/P /R /UPDATE /ARGS --cloud "C:\My Files\\")");
    EXPECT_EQ(korvel::testing::read_text(folder / "KORVEL-1.0.12-installer.exe"), fixture("installer.exe"));
}

TEST(WindowsInstallPackage, unpacks_a_zip_package_and_starts_its_installer) {
    HandOver hand_over;
    EXPECT_EXIT((void)install_package(hand_over.candidate(), fixture("package.zip")), ::testing::ExitedWithCode(0), "");
    const auto record = hand_over.wait_for_launch();
    ASSERT_TRUE(record) << "the installer ran";
    const fs::path folder = hand_over.update_folder();
    EXPECT_EQ(korvel::testing::read_text(folder / "readme.txt"), "read me");
    EXPECT_TRUE(fs::is_directory(folder / "docs"));
    const Launch launch = recorded_launch(*record);
    EXPECT_TRUE(same_file(launch.program, folder / "setup.exe")) << launch.program;
    EXPECT_EQ(launch.arguments, R"(/P /R /UPDATE /ARGS --cloud "C:\My Files\\")");
}

TEST(WindowsInstallPackage, hands_an_msi_package_to_msiexec_of_the_system_folder) {
    HandOver hand_over;
    // %SYSTEMROOT% points at a folder whose System32\msiexec.exe is the stand-in; its name
    // is outside every ANSI code page, so only the UTF-16 environment has it whole.
    const fs::path system_root = hand_over.temp().parent_path() / L"windows \u2713 \u65e5\u672c";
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
    EXPECT_EQ(launch.arguments, "/i \"" + utf8(folder / "KORVEL-1.0.12-installer.msi") +
                                    R"(" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--cloud ""C:\My Files\""")");
}

}  // namespace
