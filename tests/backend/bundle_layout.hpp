#pragma once
// Bundle directories for the bundle search tests of both forms, whole or with one part
// missing or of the wrong kind, and the layouts whose verdict is the same in both.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "backend/bundle_search.hpp"
#include "tests/fixtures/fixture_files.hpp"

namespace korvel::testing {

// LinkToFile and DanglingLink are symbolic links, which Windows lets only some users make.
enum class Server { File, Directory, LinkToFile, DanglingLink, Missing };
enum class Internal { WithLibrary, WithUpperCaseLibrary, WithLibraryDirectory, WithoutLibrary, AsFile, Missing };

inline void lay_out(const std::filesystem::path& dir, Server server, Internal internal) {
    namespace fs = std::filesystem;
    using korvel::testing::write_text;
    fs::create_directories(dir);
    switch (server) {
    case Server::File: write_text(dir / "korvel-server.exe", ""); break;
    case Server::Directory: fs::create_directory(dir / "korvel-server.exe"); break;
    case Server::LinkToFile:
        write_text(dir / "real-server", "");
        fs::create_symlink(dir / "real-server", dir / "korvel-server.exe");
        break;
    case Server::DanglingLink: fs::create_symlink(dir / "gone", dir / "korvel-server.exe"); break;
    case Server::Missing: break;
    }
    switch (internal) {
    case Internal::WithLibrary:
        fs::create_directory(dir / "_internal");
        write_text(dir / "_internal" / "base_library.zip", "");
        write_text(dir / "_internal" / "python312.dll", "");
        break;
    case Internal::WithUpperCaseLibrary:
        fs::create_directory(dir / "_internal");
        write_text(dir / "_internal" / "PYTHON313.DLL", "");
        break;
    case Internal::WithLibraryDirectory: fs::create_directories(dir / "_internal" / "python312.dll"); break;
    case Internal::WithoutLibrary:
        fs::create_directory(dir / "_internal");
        write_text(dir / "_internal" / "python3.dll", "");
        break;
    case Internal::AsFile: write_text(dir / "_internal", ""); break;
    case Internal::Missing: break;
    }
}

// One layout of the bundle directory and whether it is to count as complete.
struct BundleCase {
    const char* what;
    Server server;
    Internal internal;
    bool complete;
};

inline constexpr BundleCase kBundleCasesOfEveryForm[] = {
    {"plain bundle", Server::File, Internal::WithLibrary, true},
    {"library entry is a directory", Server::File, Internal::WithLibraryDirectory, true},
    {"server is a directory", Server::Directory, Internal::WithLibrary, false},
    {"server missing", Server::Missing, Internal::WithLibrary, false},
    {"no runtime library", Server::File, Internal::WithoutLibrary, false},
    {"_internal is a file", Server::File, Internal::AsFile, false},
    {"_internal missing", Server::File, Internal::Missing, false},
};

// Lays out each case in a fresh directory below `scratch` and checks the verdict.
inline void expect_bundle_verdicts(const std::filesystem::path& scratch, std::span<const BundleCase> cases) {
    int n = 0;
    for (const auto& c : cases) {
        auto dir = scratch / std::to_string(n++) / "server";
        lay_out(dir, c.server, c.internal);
        EXPECT_EQ(korvel_desktop::is_complete_bundle(dir), c.complete) << c.what;
    }
}

}  // namespace korvel::testing
