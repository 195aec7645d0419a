#pragma once
// The update client: its settings and the feed query. make_update_client builds it from
// the application's updater settings.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/task_runtime.hpp"
#include "net/http/http_client.hpp"
#include "support/semver.hpp"
#include "update/update_candidate.hpp"
#include "update/update_failure.hpp"

namespace korvel_desktop {

// The request time-out of the feed query.
inline constexpr std::chrono::seconds kFeedRequestTimeout{1200};

// The largest feed answer read: a release manifest is a few kilobytes. A body announced
// or sent beyond it fails the request.
inline constexpr std::uint64_t kFeedBodyLimit = std::uint64_t{1} << 20;  // 1 MiB

struct UpdateClientSettings {
    std::vector<std::string> endpoints;  // absolute addresses, placeholders unfilled
    std::string pubkey;
    std::string install_mode = "passive";
    std::vector<std::string> installer_args;
    std::vector<std::string> start_args;  // the executable's path first
    std::string product_name;
    korvel::support::Semver current_version;
    // The feed serves the Windows product's packages, so these are the same everywhere.
    std::string target = "windows";
    std::string arch = "x86_64";
    std::string bundle_type = "nsis";  // the installer kind that ships this build
    std::vector<korvel::net::http::Header> headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::filesystem::path extra_ca_file;
    std::shared_ptr<const PreInstallHook> pre_install_hook;
};

class UpdateClient {
public:
    const UpdateClientSettings& settings() const { return settings_; }
    const std::filesystem::path& extract_path() const { return extract_path_; }

    // The manifest keys tried in order: target-arch-bundle_type, then target-arch.
    std::vector<std::string> target_keys() const;

    // Asks each endpoint in turn for the release manifest. A newer release gives a
    // candidate; no newer release, or an answer 204, gives none.
    korvel::host::Task<std::expected<std::optional<UpdateCandidate>, UpdateFailure>> query_feed() const;

private:
    friend std::expected<UpdateClient, UpdateFailure> build_update_client(UpdateClientSettings settings);
    UpdateClientSettings settings_;
    std::filesystem::path extract_path_;  // the directory of the running executable
};

// Fails (kind Other) without endpoints, or when the running executable or its directory
// cannot be determined.
std::expected<UpdateClient, UpdateFailure> build_update_client(UpdateClientSettings settings);

}  // namespace korvel_desktop
