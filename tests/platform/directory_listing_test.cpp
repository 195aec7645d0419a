/*
 * Checks that opening a listing fails for a regular file as well as for a path where nothing
 * exists.
 */
#include <gtest/gtest.h>

#include "backend_fixture.hpp"
#include "platform/file_system.hpp"

namespace korvel::platform {
namespace {

using korvel::testing::TempDir;

TEST(FileSystemTest, a_file_cannot_be_listed) {
    TempDir dir;
    korvel::testing::write_text(dir.path() / "file", "");
    EXPECT_FALSE(DirectoryListing::open(dir.path() / "file"));
    EXPECT_FALSE(DirectoryListing::open(dir.path() / "missing"));
}

}  // namespace
}  // namespace korvel::platform
