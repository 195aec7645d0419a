#include "update/install_package.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <zip.h>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/installer_start.hpp"
#include "platform/path_text.hpp"
#include "platform/private_files.hpp"
#include "platform/temp_directory.hpp"
#include "update/installer_command_line.hpp"

namespace korvel_desktop {
namespace {

namespace fs = std::filesystem;

// Names and texts here are UTF-8; a path made from a narrow string would take the ANSI code
// page on Windows.
fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

UpdateFailure other(std::string text) { return UpdateFailure{UpdateFailureKind::Other, std::move(text)}; }

std::expected<fs::path, UpdateFailure> create_update_folder(const fs::path& temp_root, const std::string& prefix) {
    // The installer is run from here: made private in the one step that creates it, so no
    // other user can ever put or replace a file in it.
    auto folder = korvel::platform::create_private_folder(temp_root, prefix);
    if (!folder) return std::unexpected(failure_from(folder.error()));
    return std::move(*folder);
}

// A new file, never one that was there before or a link to one; the owner may run it, as
// on this platform a file is started only when it is executable.
std::expected<void, UpdateFailure> write_installer(const fs::path& path, std::string_view bytes) {
    auto file = korvel::platform::NewFile::create(path, true);
    if (!file) return std::unexpected(failure_from(file.error()));
    if (auto written = file->write(bytes); !written) return std::unexpected(failure_from(written.error()));
    if (auto closed = file->close(); !closed) return std::unexpected(failure_from(closed.error()));
    return {};
}

// Owner may run it: on this platform a file is started only when it is executable.
std::expected<void, UpdateFailure> make_runnable(const fs::path& path) {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return std::unexpected(other(ec.message()));
    return {};
}

// Windows looks msiexec.exe up in its system folder; without one, the search path decides.
fs::path msiexec_program() {
    const auto root = korvel::platform::environment_variable("SYSTEMROOT");
    if (root && !root->empty()) return utf8_path(*root + "\\System32\\msiexec.exe");
    const std::string search = korvel::platform::environment_variable("PATH").value_or("");
    constexpr char list_separator = fs::path::preferred_separator == '\\' ? ';' : ':';
    std::string_view dirs = search;
    while (!dirs.empty()) {
        const auto end = dirs.find(list_separator);
        const std::string_view dir = dirs.substr(0, end);
        if (!dir.empty()) {
            const fs::path candidate = utf8_path(dir) / "msiexec.exe";
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) return candidate;
        }
        if (end == std::string_view::npos) break;
        dirs.remove_prefix(end + 1);
    }
    return "msiexec.exe";
}

InstallerLaunch launch_for(PackageKind kind, const fs::path& installer, const UpdateCandidate& candidate) {
    if (kind == PackageKind::Msi)
        return {msiexec_program(),
                msi_installer_arguments(installer, candidate.install_mode, candidate.start_args, candidate.installer_args)};
    return {installer, nsis_installer_arguments(candidate.install_mode, candidate.start_args, candidate.installer_args)};
}

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A libzip error of this call's own, released at the end of its scope.
struct OwnZipError {
    OwnZipError() { zip_error_init(&error); }
    ~OwnZipError() { zip_error_fini(&error); }
    OwnZipError(const OwnZipError&) = delete;
    OwnZipError& operator=(const OwnZipError&) = delete;
    zip_error_t error;
};

// Every libzip failure (its own, an archive's or an entry's) becomes this failure.
UpdateFailure zip_failure(zip_error_t* error) { return other(zip_error_strerror(error)); }

// The relative path an entry names, or none when it would leave the folder.
std::optional<fs::path> safe_entry_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    fs::path relative;
    while (!name.empty()) {
        const auto end = name.find_first_of("/\\");
        const std::string_view part = name.substr(0, end);
        if (part == "..") return std::nullopt;
        // "C:" and "file:stream" mean a drive or an alternate stream on Windows.
        if (part.find(':') != std::string_view::npos) return std::nullopt;
        if (!part.empty() && part != ".") relative /= utf8_path(part);
        if (end == std::string_view::npos) break;
        name.remove_prefix(end + 1);
    }
    return relative;
}

bool is_link_entry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return false;
    constexpr zip_uint32_t kFileTypeMask = 0170000, kSymbolicLink = 0120000;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & kFileTypeMask) == kSymbolicLink;
}

struct PlannedEntry {
    zip_uint64_t index;
    fs::path relative;
    bool directory;
};

}  // namespace

std::optional<PackageKind> package_kind(std::string_view package) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(package[i]); };
    if (package.size() >= 4 && package.starts_with("PK") &&
        ((byte(2) == 3 && byte(3) == 4) || (byte(2) == 5 && byte(3) == 6) || (byte(2) == 7 && byte(3) == 8)))
        return PackageKind::Zip;
    if (package.size() >= 8 && package.starts_with("PK00PK") && byte(6) == 3 && byte(7) == 4) return PackageKind::Zip;
    if (package.starts_with("MZ")) return PackageKind::Nsis;
    if (package.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) return PackageKind::Msi;
    return std::nullopt;
}

std::expected<void, UpdateFailure> unpack_zip(std::string_view archive_bytes, const fs::path& folder,
                                              std::uint64_t size_limit) {
    OwnZipError opening;
    zip_source_t* source = zip_source_buffer_create(archive_bytes.data(), archive_bytes.size(), 0, &opening.error);
    if (source == nullptr) return std::unexpected(zip_failure(&opening.error));
    std::unique_ptr<zip_t, ZipDiscard> archive(
        zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &opening.error));
    if (!archive) {
        zip_source_free(source);
        return std::unexpected(zip_failure(&opening.error));
    }

    const auto too_large = [&folder, size_limit] {
        return other("cannot write " + korvel::platform::path_text(folder) + ": the archive unpacks to more than " +
                     std::to_string(size_limit) + " bytes");
    };

    // Every entry is checked before the first is written, its announced size too.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<PlannedEntry> plan;
    std::uint64_t announced = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (name == nullptr) return std::unexpected(zip_failure(zip_get_error(archive.get())));
        const std::string_view text(name);
        auto relative = safe_entry_path(text);
        if (!relative || is_link_entry(archive.get(), index))
            return std::unexpected(other("the archive entry \"" + std::string(text) + "\" would land outside its folder"));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
            if (stat.size > size_limit - announced) return std::unexpected(too_large());
            announced += stat.size;
        }
        plan.push_back({index, std::move(*relative), text.ends_with('/') || text.ends_with('\\')});
    }

    // The bytes really unpacked count too: an entry may hold more than it announces.
    std::uint64_t unpacked = 0;
    std::vector<char> buffer(64 * 1024);
    for (const auto& entry : plan) {
        const fs::path target = folder / entry.relative;
        std::error_code ec;
        fs::create_directories(entry.directory ? target : target.parent_path(), ec);
        if (ec) return std::unexpected(other(ec.message()));
        if (entry.directory || entry.relative.empty()) continue;
        std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive.get(), entry.index, 0));
        if (!file) return std::unexpected(zip_failure(zip_get_error(archive.get())));
        auto out = korvel::platform::NewFile::create(target, false);
        if (!out) return std::unexpected(failure_from(out.error()));
        for (;;) {
            const zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
            if (read < 0) return std::unexpected(zip_failure(zip_file_get_error(file.get())));
            if (read == 0) break;
            if (static_cast<std::uint64_t>(read) > size_limit - unpacked) return std::unexpected(too_large());
            unpacked += static_cast<std::uint64_t>(read);
            if (auto written = out->write(std::string_view(buffer.data(), static_cast<std::size_t>(read))); !written)
                return std::unexpected(failure_from(written.error()));
        }
        if (auto closed = out->close(); !closed) return std::unexpected(failure_from(closed.error()));
    }
    return {};
}

namespace {

std::expected<InstallerLaunch, UpdateFailure> prepare_in(const UpdateCandidate& candidate, std::string_view package,
                                                         PackageKind kind, const fs::path& folder,
                                                         const std::string& base) {
    if (kind != PackageKind::Zip) {
        const fs::path installer = folder / utf8_path(base + (kind == PackageKind::Msi ? "-installer.msi" : "-installer.exe"));
        if (auto written = write_installer(installer, package); !written) return std::unexpected(std::move(written.error()));
        return launch_for(kind, installer, candidate);
    }

    if (auto unpacked = unpack_zip(package, folder); !unpacked) return std::unexpected(std::move(unpacked.error()));
    auto listing = korvel::platform::DirectoryListing::open(folder);
    if (!listing) return std::unexpected(failure_from(listing.error()));
    while (auto name = listing->next()) {
        const fs::path installer = folder / utf8_path(*name);
        const std::string extension = korvel::platform::path_text(installer.extension());
        if (extension != ".exe" && extension != ".msi") continue;
        if (auto runnable = make_runnable(installer); !runnable) return std::unexpected(std::move(runnable.error()));
        return launch_for(extension == ".msi" ? PackageKind::Msi : PackageKind::Nsis, installer, candidate);
    }
    return std::unexpected(other("binary for the current target not found in the archive"));
}

}  // namespace

std::expected<InstallerLaunch, UpdateFailure> prepare_installer(const UpdateCandidate& candidate,
                                                                std::string_view package, const fs::path& temp_root) {
    const auto kind = package_kind(package);
    if (!kind) return std::unexpected(other("invalid updater binary format"));
    const std::string base = candidate.product_name + '-' + candidate.version;
    auto folder = create_update_folder(temp_root, base + "-updater-");
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto launch = prepare_in(candidate, package, *kind, *folder, base);
    if (!launch) {
        // Nothing will be started from it: a failed hand-over leaves no folder behind.
        std::error_code ec;
        fs::remove_all(*folder, ec);
    }
    return launch;
}

std::expected<void, UpdateFailure> install_package(const UpdateCandidate& candidate, std::string_view package) {
    const auto temp_root = korvel::platform::user_temp_directory();
    if (!temp_root) return std::unexpected(failure_from(temp_root.error()));
    auto launch = prepare_installer(candidate, package, *temp_root);
    if (!launch) return std::unexpected(std::move(launch.error()));

    if (candidate.pre_install_hook && *candidate.pre_install_hook) (*candidate.pre_install_hook)();

    // Started by its path inside the private folder: what runs is the file written there,
    // since no other user can enter the folder, let alone replace or rename what is in it.
    korvel::platform::start_installer(launch->program, launch->args);

    // No exit event: the hook has stopped the backend, and nothing else of the exit work
    // may run while the installer replaces this program.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace korvel_desktop
