#pragma once
// The installer hand-over: the verified package written to a new temporary folder, the
// pre-install hook, the installer started, and the end of this process.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_candidate.hpp"
#include "update/update_failure.hpp"

namespace korvel_desktop {

enum class PackageKind { Zip, Nsis, Msi };

// By the first bytes; none for anything else (also for fewer than 2 bytes).
std::optional<PackageKind> package_kind(std::string_view package);

struct InstallerLaunch {
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program
};

// Writes the installer into a new folder "{product}-{version}-updater-XXXXXX" under
// temp_root (a ZIP package is unpacked there) and puts its command line together. Runs no
// hook and starts nothing. The folder stays behind for the installer; after a failure it
// is removed.
std::expected<InstallerLaunch, UpdateFailure> prepare_installer(const UpdateCandidate& candidate,
                                                                std::string_view package,
                                                                const std::filesystem::path& temp_root);

// The most a ZIP package may unpack to, all entries together: as much as the largest
// package the download takes, so a small archive cannot fill the disk.
inline constexpr std::uint64_t kUnpackedSizeCap = std::uint64_t{2} << 30;  // 2 GiB

// Unpacks every entry under folder, each into a file that did not exist. An entry that
// would land outside it (absolute path, "..", a drive or stream name, a link) makes the
// archive bad, and nothing is written then. More than size_limit bytes in all, announced
// or unpacked, fails as a write failure.
std::expected<void, UpdateFailure> unpack_zip(std::string_view archive, const std::filesystem::path& folder,
                                              std::uint64_t size_limit = kUnpackedSizeCap);

// In the user's temporary directory: prepare, run the candidate's pre-install hook, start
// the installer and end the process with exit code 0 without the exit event. Returns only
// with a failure, and then before the hook has run.
std::expected<void, UpdateFailure> install_package(const UpdateCandidate& candidate, std::string_view package);

}  // namespace korvel_desktop
