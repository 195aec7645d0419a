// The installer hand-over: package kinds, the temporary folder and installer file, ZIP
// unpacking that never writes outside its folder, and the end of the process.

#include <chrono>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_test_support.hpp"
#include "update/install_package.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvel_desktop;
using namespace korvel_desktop::testing;

// All eight bytes are needed for package_kind to answer Msi: the case below that cuts this string
// to seven gets no kind at all.
const std::string kMsiMagic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// A candidate whose start_args cover what the argument builders must handle. The first entry is
// the shell's own program and must not reach the installer, "--cloud" passes unchanged, and the
// last has a space and a final backslash, so it needs quoting. Key and signature stay unset,
// because the functions tested here take the package bytes directly.
UpdateCandidate candidate_for(std::string version = "1.0.12") {
    UpdateCandidate candidate;
    candidate.version = std::move(version);
    candidate.product_name = "KORVEL";
    candidate.install_mode = "passive";
    candidate.start_args = {"/opt/korvel/korvel-desktop", "--cloud", R"(C:\My Files\)"};
    return candidate;
}

// Lists files and folders alike, so an empty folder left behind shows up too. Paths are relative
// to root, and they are sorted because directory iteration has no defined order while the tests
// compare the whole vector.
std::vector<fs::path> entries_below(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) found.push_back(fs::relative(entry.path(), root));
    std::sort(found.begin(), found.end());
    return found;
}

TEST(PackageKind, is_decided_by_the_first_bytes) {
    struct Case {
        std::string bytes;
        std::optional<PackageKind> kind;
    };
    using std::string_literals::operator""s;
    // The s suffix keeps embedded zero bytes: "MZ\x90\0"s has four bytes, where a plain literal
    // would end at the zero. A "PK00" prefix counts as a zip only when a full "PK\x03\x04" follows
    // it, and matching is case-sensitive, so "mz" has no kind.
    const std::vector<Case> cases = {
        {"PK\x03\x04"s, PackageKind::Zip},
        {"PK\x05\x06"s, PackageKind::Zip},
        {"PK\x07\x08rest"s, PackageKind::Zip},
        {"PK00PK\x03\x04"s, PackageKind::Zip},
        {"PK\x03"s, std::nullopt},
        {"PK\x01\x02"s, std::nullopt},
        {"PK00PK\x03"s, std::nullopt},
        {"MZ", PackageKind::Nsis},
        {"MZ\x90\0"s, PackageKind::Nsis},
        {kMsiMagic, PackageKind::Msi},
        {kMsiMagic.substr(0, 7), std::nullopt},
        {"M", std::nullopt},
        {"", std::nullopt},
        {"#!/bin/sh", std::nullopt},
        {"mz", std::nullopt},
    };
    // The bytes are shown as base64 on failure because several cases are not printable text.
    for (const auto& c : cases) EXPECT_EQ(package_kind(c.bytes), c.kind) << base64(c.bytes);
}

// The same candidate and package are prepared twice under one root. The six random characters in
// the folder name keep the second call from sharing or overwriting the first call's folder.
TEST(PrepareInstaller, writes_an_nsis_installer_as_product_version_installer_exe_in_a_fresh_folder) {
    const auto root = fresh_directory("korvel-install");
    const std::string package = "MZ installer";
    const auto first = prepare_installer(candidate_for(), package, root);
    const auto second = prepare_installer(candidate_for(), package, root);
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(second);
    const fs::path folder = first->program.parent_path();
    EXPECT_EQ(folder.parent_path(), root);
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("KORVEL-1\\.0\\.12-updater-[A-Za-z0-9]{6}")))
        << folder;
    EXPECT_NE(second->program.parent_path(), folder);
    EXPECT_EQ(first->program.filename(), "KORVEL-1.0.12-installer.exe");
    EXPECT_EQ(read_file(first->program), package);
    // "passive" gives /P and /R, then /UPDATE and /ARGS introduce the shell's arguments without
    // start_args[0]. The path is wrapped for its space, and its final backslash is doubled so that
    // it does not escape the closing quote.
    EXPECT_EQ(first->args, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--cloud", R"("C:\My Files\\")"}));
    // Compared for equality, so a single permission bit for group or others fails the test as
    // well.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    fs::remove_all(root);
}

// Windows Installer runs the package here, so the program is msiexec.exe and the written file
// appears only as an argument after /i.
TEST(PrepareInstaller, hands_an_msi_package_to_msiexec) {
    const auto root = fresh_directory("korvel-install");
    const auto launch = prepare_installer(candidate_for(), kMsiMagic + "rest", root);
    ASSERT_TRUE(launch) << launch.error().text;
    EXPECT_EQ(launch->program.filename(), "msiexec.exe");
    ASSERT_GE(launch->args.size(), 2u);
    EXPECT_EQ(launch->args[0], "/i");
    // The second argument is the path in double quotes. Dropping its first and last character
    // gives the plain path that the file checks need.
    const std::string file = launch->args[1].substr(1, launch->args[1].size() - 2);
    EXPECT_EQ(fs::path(file).filename(), "KORVEL-1.0.12-installer.msi");
    EXPECT_EQ(read_file(file), kMsiMagic + "rest");
    // Inside the property value each quote is written twice and the last single quote closes the
    // value. The path's final backslash stays single here, unlike in the NSIS form.
    EXPECT_EQ(launch->args.back(), R"(LAUNCHAPPARGS="--cloud ""C:\My Files\""")");
    fs::remove_all(root);
}

TEST(PrepareInstaller, unpacks_a_zip_and_takes_its_installer) {
    const auto root = fresh_directory("korvel-install");
    // The only .exe at the top level is setup.exe. docs/guide.EXE differs in both case and depth,
    // so it must not be taken in its place although it comes earlier in the archive.
    const auto launch = prepare_installer(
        candidate_for(),
        make_zip({{"readme.txt", "read me"}, {"docs/", ""}, {"docs/guide.EXE", "upper case"}, {"setup.exe", "MZ"}}), root);
    ASSERT_TRUE(launch) << launch.error().text;
    EXPECT_EQ(launch->program.filename(), "setup.exe");
    // The whole archive is unpacked, not just the installer, so files that setup.exe expects
    // beside it are there.
    EXPECT_EQ(read_file(launch->program.parent_path() / "docs/guide.EXE"), "upper case");
    // An installer from a zip gets the NSIS argument list: for "passive", /P and /R come first and
    // /UPDATE is at index 2.
    EXPECT_EQ(launch->args[2], "/UPDATE");
    fs::remove_all(root);
}

TEST(PrepareInstaller, fails_for_unknown_kinds_and_a_zip_without_installer) {
    const auto root = fresh_directory("korvel-install");
    // "M" is one byte short of the "MZ" prefix, and the empty package must be refused in the same
    // way instead of being read past its end.
    for (const std::string& package : {std::string("M"), std::string("ELF"), std::string()}) {
        const auto launch = prepare_installer(candidate_for(), package, root);
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error().kind, UpdateFailureKind::Other);
        EXPECT_EQ(launch.error().text, "invalid updater binary format");
    }
    // Two near misses: the first name only contains ".exe" before its real extension, and the
    // second is an installer one folder down. Neither is accepted as the archive's installer.
    const auto zip = prepare_installer(candidate_for(), make_zip({{"setup.exe.txt", ""}, {"dir/setup.exe", "MZ"}}), root);
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().text, "binary for the current target not found in the archive");
    // The first four bytes pass as a zip, so this failure comes from reading the archive and not
    // from package_kind. Only the failure kind is checked, as the text differs from the two
    // messages above.
    const auto bad = prepare_installer(candidate_for(), "PK\x03\x04 not really", root);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, UpdateFailureKind::Other);
    fs::remove_all(root);
}

// Each package has a recognised kind and fails later, during unpacking or the search for an
// installer. In the escaping archive a valid setup.exe comes first, so one good entry does not
// save the folder.
TEST(PrepareInstaller, removes_its_folder_when_the_hand_over_fails) {
    const std::vector<std::pair<const char*, std::string>> packages = {
        {"a zip without installer", make_zip({{"readme.txt", "read me"}, {"dir/setup.exe", "MZ"}})},
        {"a bad zip", "PK\x03\x04 not really"},
        {"a zip that escapes", make_zip({{"setup.exe", "MZ"}, {"../escaped.exe", "MZ"}})},
    };
    for (const auto& [name, package] : packages) {
        const auto root = fresh_directory("korvel-install");
        ASSERT_FALSE(prepare_installer(candidate_for(), package, root)) << name;
        // Root itself must be empty again: the updater folder has to go, not just the files in it.
        EXPECT_EQ(entries_below(root), std::vector<fs::path>{}) << name;
        fs::remove_all(root);
    }
}

TEST(UnpackZip, refuses_an_archive_that_unpacks_past_the_bound_as_a_write_failure) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        bool unpacked;
    };
    // The bound applies to the sum of the unpacked sizes and is inclusive. 600 + 2 + 398 = 1000
    // passes, 600 + 2 + 399 = 1001 fails though each entry alone would fit, and a single entry of
    // 2 + 1000 = 1002 fails too.
    const std::vector<Case> cases = {
        {"exactly the bound", {{"a.bin", std::string(600, 'a')}, {"setup.exe", "MZ" + std::string(398, 'b')}}, true},
        {"one entry over it", {{"setup.exe", "MZ" + std::string(1000, 'c')}}, false},
        {"two entries over it together", {{"a.bin", std::string(600, 'a')}, {"setup.exe", "MZ" + std::string(399, 'b')}}, false},
    };
    for (const auto& c : cases) {
        const auto root = fresh_directory("korvel-unpack");
        const auto unpacked = unpack_zip(make_zip(c.entries), root, 1000);
        if (c.unpacked) {
            ASSERT_TRUE(unpacked) << c.name << ": " << unpacked.error().text;
            EXPECT_EQ(read_file(root / "a.bin"), std::string(600, 'a'));
        } else {
            ASSERT_FALSE(unpacked) << c.name;
            EXPECT_EQ(unpacked.error().kind, UpdateFailureKind::Other);
            EXPECT_TRUE(unpacked.error().text.starts_with("cannot write ")) << unpacked.error().text;
            // Refused on the sizes the archive announces, before anything is written.
            EXPECT_EQ(entries_below(root), std::vector<fs::path>{}) << c.name;
        }
        fs::remove_all(root);
    }
}

TEST(UnpackZip, refuses_entries_that_would_land_outside_the_folder_and_writes_nothing) {
    // The ways out covered are parent steps with either slash, an absolute path, a drive-relative
    // name, and a symbolic link that a later entry writes through. "dir/../../escaped.exe" goes
    // one level down and two up, which is outside. The last archive has a harmless name, but a
    // link is refused even so.
    const std::vector<std::vector<ZipEntry>> archives = {
        {{"setup.exe", "MZ"}, {"../escaped.exe", "MZ"}},
        {{"setup.exe", "MZ"}, {"dir/../../escaped.exe", "MZ"}},
        {{"setup.exe", "MZ"}, {"dir\\..\\..\\escaped.exe", "MZ"}},
        {{"setup.exe", "MZ"}, {"/tmp/escaped.exe", "MZ"}},
        {{"setup.exe", "MZ"}, {"C:escaped.exe", "MZ"}},
        {{"link", "/tmp", true}, {"link/escaped.exe", "MZ"}},
        {{"setup.exe", "/etc/passwd", true}},
    };
    for (const auto& entries : archives) {
        const auto root = fresh_directory("korvel-unpack");
        // Unpacking goes one level below root, so an entry that climbs a single level would land
        // in root, where entries_below sees it.
        fs::create_directory(root / "folder");
        const auto unpacked = unpack_zip(make_zip(entries), root / "folder");
        ASSERT_FALSE(unpacked) << entries.back().name;
        EXPECT_EQ(unpacked.error().kind, UpdateFailureKind::Other);
        // Not even the valid setup.exe listed before the bad entry may be written, so the entries
        // have to be checked before the first write.
        EXPECT_EQ(entries_below(root), std::vector<fs::path>{"folder"}) << entries.back().name;
        fs::remove_all(root);
    }
}

// In a child process (the hand-over ends it): the hook runs, then the installer starts with
// its arguments, and the process exits with 0.
TEST(InstallPackage, runs_the_hook_starts_the_installer_and_exits_with_zero) {
    const auto root = fresh_directory("korvel-handover");
    const fs::path record = root / "installer-args";
    const fs::path hook_mark = root / "hook-ran";
    // A shell script has no package kind of its own, so it travels in a zip and is picked by its
    // name, setup.exe. It exits with 3 and records nothing if the hook's mark is missing, which
    // proves the order. Writing to a .tmp file and then renaming it means the record is complete
    // as soon as it exists.
    const std::string installer = "#!/bin/sh\n"
                                  "[ -e '" + hook_mark.string() + "' ] || exit 3\n"
                                  "printf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\n"
                                  "mv '" + record.string() + ".tmp' '" + record.string() + "'\n";
    UpdateCandidate candidate = candidate_for();
    // The hook runs in the child process, where a changed variable would be lost to this test, so
    // it leaves a file instead.
    candidate.pre_install_hook = std::make_shared<const PreInstallHook>([hook_mark] { write_file(hook_mark, "yes"); });
    const std::string package = make_zip({{"setup.exe", installer}});
    // The child inherits TMPDIR, so its updater folder is made below root and goes away with it.
    // It is unset again afterwards so that later tests use the normal temporary folder.
    setenv("TMPDIR", root.c_str(), 1);
    EXPECT_EXIT((void)install_package(candidate, package), ::testing::ExitedWithCode(0), "");
    unsetenv("TMPDIR");
    // The installer outlives the process that started it, so the record may appear after the exit.
    // The wait ends after at most 100 × 50 ms, about five seconds.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(record), "/P\n/R\n/UPDATE\n/ARGS\n--cloud\n\"C:\\My Files\\\\\"\n");
    fs::remove_all(root);
}

// The package must be prepared before the hook runs, since the hook may do things that cannot be
// undone once the hand-over has failed. The call returns here instead of ending the process, so a
// plain flag in this test is enough.
TEST(InstallPackage, returns_before_the_hook_when_the_package_is_of_no_known_kind) {
    bool hook_ran = false;
    UpdateCandidate candidate = candidate_for();
    candidate.pre_install_hook = std::make_shared<const PreInstallHook>([&hook_ran] { hook_ran = true; });
    const auto installed = install_package(candidate, "?");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, "invalid updater binary format");
    EXPECT_FALSE(hook_ran);
}

}  // namespace
