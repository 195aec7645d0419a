// The backend bundle search on Windows: wide-character attributes and listings, the
// candidates' display text, and the search from the program's own location.

#include "backend/bundle_search.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "tests/backend/bundle_layout.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel::testing::TempDir;
using korvel::testing::utf8;
using korvel::testing::write_text;

using korvel::testing::BundleCase;
using korvel::testing::expect_bundle_verdicts;
using korvel::testing::kBundleCasesOfEveryForm;
using korvel::testing::Internal;
using korvel::testing::lay_out;
using korvel::testing::Server;

TEST(BundleSearchTest, complete_bundles) {
    const BundleCase names[] = {
        {"library name in upper case", Server::File, Internal::WithUpperCaseLibrary, true},
    };
    TempDir dir;
    expect_bundle_verdicts(dir.path(), kBundleCasesOfEveryForm);
    // A subdirectory of its own keeps this layout apart from those the shared cases have just
    // created.
    expect_bundle_verdicts(dir.path() / "names", names);
}

// Bundles are added from the lowest rank to the highest and none is removed, so each expectation
// shows that the newest one wins over all laid out before it. In the opposite order root/server
// would win from the first step on, and the later checks would prove nothing about the order.
TEST(BundleSearchTest, the_resource_root_comes_first_then_the_executable_directory) {
    TempDir root;
    TempDir exe_dir;
    // This file is never created: the search works from the path alone and looks in its parent
    // directory.
    auto exe = exe_dir.path() / "korvel-desktop.exe";
    lay_out(exe_dir.path() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), exe_dir.path() / "server");
    lay_out(exe_dir.path() / "resources" / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), exe_dir.path() / "resources" / "server");
    lay_out(root.path() / "resources" / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), root.path() / "resources" / "server");
    lay_out(root.path() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), root.path() / "server");
}

TEST(BundleSearchTest, no_complete_bundle_names_the_four_candidates_in_utf8_with_windows_separators) {
    // A \x escape takes every hex digit that follows. It ends here because 'r' is none; a name
    // going on with a digit or a letter from a to f would need the literal split.
    TempDir root("KORVEL \xC3\x96rtlich");
    TempDir exe_dir("Programme \xE2\x82\xAC");
    // The first candidate exists and has its library, but a directory stands in for the server
    // program. It does not count as complete, and the message still lists it.
    lay_out(root.path() / "server", Server::Directory, Internal::WithLibrary);
    auto result = search_backend_bundle(root.path(), exe_dir.path() / "korvel-desktop.exe");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, korvel::support::ErrorKind::NotFound);
    const auto r = utf8(root.path());
    const auto e = utf8(exe_dir.path());
    // The candidates appear in the order in which they are searched: the resource root's two
    // first, then the executable's, where resources\server comes before server.
    EXPECT_EQ(result.error().message, "complete KORVEL backend bundle not found; checked: " + r + "\\server, " + r +
                                          "\\resources\\server, " + e + "\\resources\\server, " + e + "\\server");
}

TEST(BundleSearchTest, errors_of_the_base_paths_pass_through) {
    TempDir dir;
    // Spelled out as a Result because the search takes its base paths as results: an error in one
    // comes back with its text unchanged instead of a "not found" message.
    korvel::support::Result<fs::path> unknown = korvel::support::fail(korvel::support::ErrorKind::Os, "unknown path");
    auto from_root = search_backend_bundle(unknown, dir.path() / "korvel-desktop.exe");
    ASSERT_FALSE(from_root);
    EXPECT_EQ(from_root.error().message, "unknown path");

    // The parent_path() of a drive root is that root again, not an empty path, so a test for an
    // empty parent would not notice this case.
    auto rootless = search_backend_bundle(dir.path(), fs::path("C:\\"));
    ASSERT_FALSE(rootless);
    EXPECT_EQ(rootless.error().kind, korvel::support::ErrorKind::Other);
    EXPECT_EQ(rootless.error().message, "KORVEL executable has no parent directory");
}

// Runs a copy of the search helper, which searches from its own executable as the shell
// does; its output: the bundle, or "error: " and the error text.
std::string run_search_helper(const fs::path& program, const fs::path& output) {
    korvel::platform::SpawnOptions options;
    options.program = program;
    options.args = {utf8(output)};
    auto child = korvel::platform::spawn_process(options);
    if (!child) return "cannot start: " + child.error().message;
    // The guard stands before the loop because the time-out return below leaves while the helper
    // is still running.
    korvel::testing::KillAtExit guard(child->pid());
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // try_wait() yields an optional exit code, so a helper that ended with 0 also ends the loop.
    // The output is read only after that, when the helper can no longer be writing it.
    while (!child->try_wait()) {
        if (std::chrono::steady_clock::now() > deadline) return "the helper did not end";
        std::this_thread::sleep_for(5ms);
    }
    // Failures come back as text like a search result, so the caller's comparison prints the
    // reason. The exit code is not looked at.
    auto text = korvel::testing::read_text(output).value_or("no output");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Each test gets a fresh copy of the helper in a directory of its own, since the search starts
// from where the program lies and a bundle left by another test would be found. The output file
// lies outside that directory.
class HelperSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // copy_file creates no missing directories, so the target's parents have to exist first.
        fs::create_directories(install());
        fs::copy_file(fs::u8path(BUNDLE_SEARCH_HELPER), install() / "korvel-desktop.exe");
    }
    fs::path install() const { return dir_.path() / "Programs" / "KORVEL"; }
    std::string search() { return run_search_helper(install() / "korvel-desktop.exe", dir_.path() / "out.txt"); }
    TempDir dir_;
};

// The resource root is the executable's final path in its extended-length form, the
// executable directory the path it was started by.
TEST_F(HelperSearchTest, a_bundle_beside_the_program_is_found_through_the_resource_root) {
    lay_out(install() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search(), "\\\\?\\" + utf8(install() / "server"));
}

TEST_F(HelperSearchTest, the_error_names_the_resource_root_side_first_and_the_started_path_last) {
    // One directory in two spellings: the message names it four times, twice with the prefix and
    // twice without.
    const auto root = "\\\\?\\" + utf8(install());
    const auto started = utf8(install());
    EXPECT_EQ(search(), "error: complete KORVEL backend bundle not found; checked: " + root + "\\server, " + root +
                            "\\resources\\server, " + started + "\\resources\\server, " + started + "\\server");
}

}  // namespace
}  // namespace korvel_desktop
