// The private folder and new files an installer is written to: the folder is the user's
// alone from its creation, and a new file is never written through an entry that was there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/private_files.hpp"

namespace korvel::platform {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PrivateFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-private-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(PrivateFilesTest, FolderIsNewAndPrivateWhateverTheUmask) {
    const mode_t old_mask = ::umask(0);
    auto first = create_private_folder(root_, "KORVEL-1.0.12-updater-");
    auto second = create_private_folder(root_, "KORVEL-1.0.12-updater-");
    ::umask(old_mask);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), root_);
    EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex("KORVEL-1\\.0\\.12-updater-[A-Za-z0-9]{6}")));
    struct stat info{};
    ASSERT_EQ(::lstat(first->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    auto missing = create_private_folder(root_ / "gone", "x-");
    EXPECT_FALSE(missing.has_value());
}

TEST_F(PrivateFilesTest, NewFileHoldsWhatWasWrittenWithTheOwnerAloneAllowed) {
    struct Case {
        const char* name;
        bool runnable;
        mode_t mode;
    };
    for (const auto& c : {Case{"setup.exe", true, 0700}, Case{"readme.txt", false, 0600}}) {
        auto file = NewFile::create(root_ / c.name, c.runnable);
        ASSERT_TRUE(file.has_value()) << file.error().message;
        ASSERT_TRUE(file->write("MZ"));
        ASSERT_TRUE(file->write(std::string(100000, 'x')));
        ASSERT_TRUE(file->close());
        EXPECT_EQ(read_file(root_ / c.name), "MZ" + std::string(100000, 'x'));
        struct stat info{};
        ASSERT_EQ(::lstat((root_ / c.name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    }
}

TEST_F(PrivateFilesTest, NewFileRefusesAnyEntryThatIsThereAndLeavesItAsItWas) {
    std::ofstream(root_ / "victim") << "keep";
    std::ofstream(root_ / "existing") << "old";
    fs::create_symlink(root_ / "victim", root_ / "link-to-file");
    fs::create_symlink(root_ / "not-yet", root_ / "dangling-link");
    fs::create_directory(root_ / "folder");
    for (const char* name : {"existing", "link-to-file", "dangling-link", "folder"}) {
        auto file = NewFile::create(root_ / name, true);
        EXPECT_FALSE(file.has_value()) << name;
    }
    EXPECT_EQ(read_file(root_ / "victim"), "keep");
    EXPECT_EQ(read_file(root_ / "existing"), "old");
    EXPECT_FALSE(fs::exists(root_ / "not-yet"));
}

}  // namespace
}  // namespace korvel::platform
