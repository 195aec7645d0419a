// The folder and the new files an installer is written to, as both forms make them: a
// fresh folder each time, and a new file is never written over an entry that was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "backend_fixture.hpp"
#include "platform/private_files.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::read_text;
using korvel::testing::TempDir;
using korvel::testing::write_text;

TEST(PrivateFilesTest, each_folder_is_new_and_named_by_the_prefix_and_six_letters_or_digits) {
    TempDir root;
    // Parent and prefix are the same in both calls, so only the last six characters can keep the
    // names apart.
    auto first = create_private_folder(root.path(), "KORVEL-1.0.12-updater-");
    auto second = create_private_folder(root.path(), "KORVEL-1.0.12-updater-");
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), root.path());
    // regex_match has to cover the whole name, so a seventh character or a further suffix fails
    // too. The dots of the version are escaped to match only dots.
    EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex("KORVEL-1\\.0\\.12-updater-[A-Za-z0-9]{6}")))
        << *first;
    EXPECT_TRUE(fs::is_directory(*first));
    EXPECT_TRUE(fs::is_empty(*first));
    // A missing parent is an error and is not created along the way.
    EXPECT_FALSE(create_private_folder(root.path() / "missing", "x-").has_value());
}

TEST(PrivateFilesTest, a_new_file_holds_what_was_written) {
    TempDir root;
    auto file = NewFile::create(root.path() / "setup.exe", true);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write("MZ"));
    // The second write must go on after the first one's two bytes and be complete, however many
    // system calls it takes: 100002 bytes in all.
    ASSERT_TRUE(file->write(std::string(100000, 'x')));
    // The file is closed before it is read back, so the comparison sees its final content.
    ASSERT_TRUE(file->close());
    EXPECT_EQ(read_text(root.path() / "setup.exe"), "MZ" + std::string(100000, 'x'));
}

TEST(PrivateFilesTest, a_new_file_is_refused_over_an_entry_that_is_there) {
    TempDir root;
    write_text(root.path() / "existing", "old");
    fs::create_directory(root.path() / "folder");
    // A folder under the wanted name counts as an entry just as a file does.
    for (const char* name : {"existing", "folder"}) {
        EXPECT_FALSE(NewFile::create(root.path() / name, false).has_value()) << name;
    }
    EXPECT_EQ(read_text(root.path() / "existing"), "old");
}

}  // namespace
}  // namespace korvel::platform
