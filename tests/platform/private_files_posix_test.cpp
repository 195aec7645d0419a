// What only the POSIX form promises of the installer's folder and files: modes that let
// the owner alone in, whatever the umask, and no file made through a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "backend_fixture.hpp"
#include "platform/private_files.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;
using korvel::testing::read_text;
using korvel::testing::TempDir;
using korvel::testing::write_text;

// Returns the permission bits together with setuid, setgid and sticky, without the file type: a
// regular file's 0100600 becomes 0600. lstat reports on a link itself, not its target. A failed
// lookup gives 0, which equals none of the modes expected below.
mode_t mode_of(const fs::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST(PrivateFilesPosixTest, folder_and_files_let_only_the_owner_in_whatever_the_umask) {
    TempDir root;
    // With a umask of 0 the system strips nothing, so the modes seen below are those the code
    // asked for. The umask belongs to the whole process and is put back before the first
    // assertion, which may leave the test early.
    const mode_t old_mask = ::umask(0);
    auto folder = create_private_folder(root.path(), "KORVEL-1.0.12-updater-");
    auto runnable = NewFile::create(root.path() / "setup.exe", true);
    auto plain = NewFile::create(root.path() / "readme.txt", false);
    ::umask(old_mask);
    ASSERT_TRUE(folder && runnable && plain);
    struct stat info{};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(mode_of(*folder), 0700u);
    EXPECT_EQ(mode_of(root.path() / "setup.exe"), 0700u);
    EXPECT_EQ(mode_of(root.path() / "readme.txt"), 0600u);
}

TEST(PrivateFilesPosixTest, a_folder_is_made_only_where_no_other_user_may_rename_it) {
    TempDir root;
    struct Case {
        mode_t mode;
        bool made;
    };
    // Write access for others allows them to rename entries, unless the sticky bit limits that to
    // the owners: 01777 is accepted, while 0777 and 0770 are refused.
    for (const auto& c : {Case{0700, true}, Case{0755, true}, Case{01777, true}, Case{0777, false}, Case{0770, false}}) {
        // The name is the mode in decimal, so 0700 gives "448". The mode is set by chmod
        // afterwards because create_directory is subject to the umask.
        const fs::path parent = root.path() / std::to_string(c.mode);
        fs::create_directory(parent);
        ::chmod(parent.c_str(), c.mode);
        auto folder = create_private_folder(parent, "x-");
        EXPECT_EQ(folder.has_value(), c.made) << std::oct << c.mode;
        if (!c.made) {
            EXPECT_TRUE(fs::is_empty(parent)) << std::oct << c.mode;
        }
    }
    // Only root can give a folder away, so this case needs it. Root could still write there, so
    // the refusal has to come from the check of the owner.
    if (::geteuid() == 0) {
        const fs::path theirs = root.path() / "theirs";
        fs::create_directory(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(create_private_folder(theirs, "x-").has_value()) << "a parent of another user";
    }
}

TEST(PrivateFilesPosixTest, a_new_file_is_never_made_through_a_link) {
    TempDir root;
    write_text(root.path() / "victim", "keep");
    fs::create_symlink(root.path() / "victim", root.path() / "link-to-file");
    // An open that creates and follows links would make "not-yet" here, so a link without a target
    // is tried as well.
    fs::create_symlink(root.path() / "not-yet", root.path() / "dangling-link");
    for (const char* name : {"link-to-file", "dangling-link"}) {
        EXPECT_FALSE(NewFile::create(root.path() / name, true).has_value()) << name;
    }
    // The refusal alone is not enough: the target must be neither emptied nor created on the way.
    EXPECT_EQ(read_text(root.path() / "victim"), "keep");
    EXPECT_FALSE(fs::exists(root.path() / "not-yet"));
}

}  // namespace
}  // namespace korvel::platform
