/*
 * Checks how file attributes are read and directories are listed, on real entries made in a
 * temporary directory. Attributes are read through symbolic links, and a missing entry comes back
 * as an error value. A listing is opened once and then drained with next() until it gives nullopt,
 * which is also the first answer for an empty directory.
 */
#include "platform/file_system.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "platform/os_error.hpp"
#include "tests/fixtures/win32/backend_fixture.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::TempDir;

TEST(FileSystemTest, attributes_tell_directories_from_files_and_follow_links) {
    TempDir dir;
    korvel::testing::write_text(dir.path() / "file", "x");
    fs::create_directory(dir.path() / "dir");
    EXPECT_FALSE(read_attributes(dir.path() / "file")->is_directory);
    EXPECT_TRUE(read_attributes(dir.path() / "dir")->is_directory);

    // Windows lets a process create symbolic links only with the privilege or in developer mode,
    // so a failure here can come from the machine; the system text tells which.
    ASSERT_TRUE(CreateSymbolicLinkW((dir.path() / "link-to-dir").c_str(), (dir.path() / "dir").c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY))
        << os_error_text(static_cast<int>(GetLastError()));
    ASSERT_TRUE(CreateSymbolicLinkW((dir.path() / "link-to-file").c_str(), (dir.path() / "file").c_str(), 0));
    ASSERT_TRUE(CreateSymbolicLinkW((dir.path() / "dangling").c_str(), (dir.path() / "missing").c_str(), 0));
    EXPECT_TRUE(read_attributes(dir.path() / "link-to-dir")->is_directory);
    EXPECT_FALSE(read_attributes(dir.path() / "link-to-file")->is_directory);
    // The link itself exists, so NotFound shows that its target was looked up.
    auto dangling = read_attributes(dir.path() / "dangling");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().kind, support::ErrorKind::NotFound);
}

TEST(FileSystemTest, a_missing_entry_fails_with_not_found_and_the_system_text) {
    TempDir dir;
    auto missing = read_attributes(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, support::ErrorKind::NotFound);
    // The parent directory exists and just the last name is missing; a missing parent would give
    // ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.error().message, os_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(FileSystemTest, listing_yields_every_name_once_in_utf8_without_dot_entries) {
    TempDir dir;
    // The last name holds a four-byte UTF-8 sequence, which is a surrogate pair in the UTF-16 name
    // Windows stores.
    const std::vector<std::string> files = {"a", "PYTHON313.DLL", "name with blank", "gr\xC3\xBC\xC3\x9F", "\xF0\x9F\x93\xA6.txt"};
    for (const auto& name : files) korvel::testing::write_text(dir.path() / fs::u8path(name), "");
    fs::create_directory(dir.path() / "sub");
    auto listing = DirectoryListing::open(dir.path());
    ASSERT_TRUE(listing) << listing.error().message;
    std::vector<std::string> names;
    while (auto name = listing->next()) names.push_back(*name);
    // The order of a listing is not fixed, so both sides are sorted. Sorting keeps duplicates, so
    // a name listed twice still fails.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = files;
    expected.push_back("sub");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(listing->next(), std::nullopt);
}

TEST(FileSystemTest, an_empty_directory_lists_nothing) {
    TempDir dir;
    auto listing = DirectoryListing::open(dir.path());
    ASSERT_TRUE(listing);
    // Windows reports "." and ".." even here, so both must have been skipped.
    EXPECT_EQ(listing->next(), std::nullopt);
}

}  // namespace
}  // namespace korvel::platform
