/*
 * Checks attribute reading and directory listing against real entries in a temporary directory,
 * links included.
 */
#include "platform/file_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fixtures/backend_fixture.hpp"

namespace korvel::platform {
namespace {

using korvel::testing::TempDir;

TEST(FileSystemTest, attributes_follow_links_to_their_target) {
    TempDir dir;
    korvel::testing::write_text(dir.path() / "file", "x");
    std::filesystem::create_directory(dir.path() / "dir");
    std::filesystem::create_symlink(dir.path() / "file", dir.path() / "link-to-file");
    std::filesystem::create_symlink(dir.path() / "dir", dir.path() / "link-to-dir");
    // This link exists while its target does not, so following it has to end in NotFound instead
    // of the link's own attributes.
    std::filesystem::create_symlink(dir.path() / "missing", dir.path() / "dangling");

    EXPECT_FALSE(read_attributes(dir.path() / "link-to-file")->is_directory);
    EXPECT_TRUE(read_attributes(dir.path() / "link-to-dir")->is_directory);
    auto dangling = read_attributes(dir.path() / "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().kind, support::ErrorKind::NotFound);
}

TEST(FileSystemTest, listing_yields_every_name_once_without_dot_entries) {
    TempDir dir;
    for (const char* name : {"a", "PYTHON313.DLL", "name with blank"}) korvel::testing::write_text(dir.path() / name, "");
    std::filesystem::create_directory(dir.path() / "sub");
    auto listing = DirectoryListing::open(dir.path());
    ASSERT_TRUE(listing);
    std::vector<std::string> names;
    while (auto name = listing->next()) names.push_back(*name);
    // Directory order is not fixed, so the names are sorted before comparing; upper case sorts by
    // its byte value ahead of lower case, which puts PYTHON313.DLL before a.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PYTHON313.DLL", "a", "name with blank", "sub"}));
    // The end is lasting: another call after it gives nullopt again.
    EXPECT_EQ(listing->next(), std::nullopt);
}

}  // namespace
}  // namespace korvel::platform
