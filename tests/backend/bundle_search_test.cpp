/*
 * Checks which directories count as a complete backend bundle and in which order the candidates
 * are tried. With resource root R and executable directory E the order is R/server,
 * R/resources/server, E/resources/server, E/server. The plain tests call the search in this
 * process with paths of their own choice. The linked-executable tests run a helper program
 * instead, because there the search has to start from the program's real location and from the
 * path it was started by.
 */
#include "backend/bundle_search.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "tests/backend/bundle_layout.hpp"
#include "tests/fixtures/backend_fixture.hpp"

namespace korvel_desktop {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;
using korvel::testing::write_text;

using korvel::testing::BundleCase;
using korvel::testing::expect_bundle_verdicts;
using korvel::testing::kBundleCasesOfEveryForm;
using korvel::testing::Internal;
using korvel::testing::lay_out;
using korvel::testing::Server;

TEST(BundleSearchTest, complete_bundles) {
    // Kept out of the shared table because Windows lets only some users make symbolic links.
    const BundleCase links[] = {
        {"server is a link to a file", Server::LinkToFile, Internal::WithLibrary, true},
        {"server is a dangling link", Server::DanglingLink, Internal::WithLibrary, false},
    };
    TempDir dir;
    expect_bundle_verdicts(dir.path(), kBundleCasesOfEveryForm);
    // Both calls number their directories from 0. Without a directory of its own, the first link
    // case would meet the 0/server of the shared cases, and create_symlink throws where the name
    // already exists.
    expect_bundle_verdicts(dir.path() / "links", links);
}

TEST(BundleSearchTest, resource_root_server_comes_first_then_resources) {
    TempDir root;
    TempDir exe_dir;
    // The file itself is never made; the search needs only its path.
    auto exe = exe_dir.path() / "korvel-desktop";
    lay_out(root.path() / "resources" / "server", Server::File, Internal::WithLibrary);
    lay_out(exe_dir.path() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), root.path() / "resources" / "server");

    // Now R/server, R/resources/server and E/server are all complete, so the order alone decides.
    lay_out(root.path() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), root.path() / "server");
}

TEST(BundleSearchTest, the_executable_directory_is_searched_after_the_resource_root) {
    TempDir root;
    TempDir exe_dir;
    auto exe = exe_dir.path() / "korvel-desktop";
    lay_out(exe_dir.path() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), exe_dir.path() / "server");
    // On this side "resources" comes first, the reverse of the resource root: the added bundle
    // takes over from E/server.
    lay_out(exe_dir.path() / "resources" / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(search_backend_bundle(root.path(), exe), exe_dir.path() / "resources" / "server");
}

TEST(BundleSearchTest, no_complete_bundle_names_the_four_candidates_in_order) {
    TempDir root;
    TempDir exe_dir;
    // An existing but incomplete candidate: it must be passed over and still be named in the
    // error.
    lay_out(root.path() / "server", Server::Directory, Internal::WithLibrary);
    auto result = search_backend_bundle(root.path(), exe_dir.path() / "korvel-desktop");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, korvel::support::ErrorKind::NotFound);
    const auto r = root.path().string();
    const auto e = exe_dir.path().string();
    EXPECT_EQ(result.error().message, "complete KORVEL backend bundle not found; checked: " + r + "/server, " + r +
                                          "/resources/server, " + e + "/resources/server, " + e + "/server");
}

TEST(BundleSearchTest, errors_of_the_base_paths_pass_through) {
    TempDir dir;
    // A resource root that could not be found out carries its own error, which must come back
    // unchanged.
    korvel::support::Result<fs::path> unknown = korvel::support::fail(korvel::support::ErrorKind::Os, "unknown path");
    auto from_root = search_backend_bundle(unknown, dir.path() / "korvel-desktop");
    ASSERT_FALSE(from_root);
    EXPECT_EQ(from_root.error().message, "unknown path");

    // std::filesystem gives "/" as the parent of "/", not an empty path, so a test for an empty
    // parent alone would not lead to this error.
    auto rootless = search_backend_bundle(dir.path(), fs::path("/"));
    ASSERT_FALSE(rootless);
    EXPECT_EQ(rootless.error().kind, korvel::support::ErrorKind::Other);
    EXPECT_EQ(rootless.error().message, "KORVEL executable has no parent directory");
}

// Runs the search helper (which searches from its own executable, as the shell does) by
// the given path; its output: the bundle, or "error: " and the error text.
std::string run_search_helper(const fs::path& started_as) {
    // The quotes keep a path with spaces in one piece for the shell that popen starts; the path
    // itself must hold no single quote.
    std::string command = "'" + started_as.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The exit status tells nothing here: the helper returns 0 without a bundle too, and only its
    // text differs.
    pclose(pipe);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// For the helper, R is real/, the directory of the resolved program, and E is linked/, the
// directory of the path it was started by.
class LinkedExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // real/ holds the program, linked/ a symbolic link to it, as an installation that
        // is started through a link elsewhere.
        fs::create_directories(real());
        fs::create_directories(linked());
        // A copy, not a link: the helper resolves every link to find its resource root, so a link
        // here would lead the search out of real/.
        fs::copy_file(BUNDLE_SEARCH_HELPER, real() / "korvel-desktop");
        fs::permissions(real() / "korvel-desktop", fs::perms::owner_all);
        fs::create_symlink(real() / "korvel-desktop", linked() / "korvel-desktop");
    }
    fs::path real() const { return dir_.path() / "real"; }
    fs::path linked() const { return dir_.path() / "linked"; }
    TempDir dir_;
};

TEST_F(LinkedExecutableTest, a_bundle_beside_the_link_is_found_through_the_started_path) {
    // real/ stays without a bundle, so both candidates of the resource root fail before this one,
    // the last of the four, is reached.
    lay_out(linked() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(run_search_helper(linked() / "korvel-desktop"), (linked() / "server").string());
}

TEST_F(LinkedExecutableTest, a_bundle_beside_the_target_wins_over_one_beside_the_link) {
    lay_out(linked() / "server", Server::File, Internal::WithLibrary);
    lay_out(real() / "server", Server::File, Internal::WithLibrary);
    EXPECT_EQ(run_search_helper(linked() / "korvel-desktop"), (real() / "server").string());
}

TEST_F(LinkedExecutableTest, the_error_names_the_target_side_first_and_the_link_side_last) {
    const auto r = real().string();
    const auto l = linked().string();
    EXPECT_EQ(run_search_helper(linked() / "korvel-desktop"),
              "error: complete KORVEL backend bundle not found; checked: " + r + "/server, " + r + "/resources/server, " +
                  l + "/resources/server, " + l + "/server");
}

}  // namespace
}  // namespace korvel_desktop
