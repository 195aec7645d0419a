/*
 * Turns a feed query into at most one update candidate. build_update_client checks the settings
 * and stores them in a client; query_feed then gets a manifest from the endpoints and passes it,
 * with the target keys, to make_candidate, which compares versions and picks the package. Absence
 * and failure stay apart on the whole path: an empty optional means there is nothing to install,
 * an unexpected value means the query failed.
 */
#include "update/update_client.hpp"

#include <nlohmann/json.hpp>

#include "net/http/http_client.hpp"
#include "platform/process_args.hpp"
#include "support/ascii.hpp"
#include "update/feed_address.hpp"
#include "update/release_manifest.hpp"

namespace korvel_desktop {
namespace {

bool has_header(const std::vector<korvel::net::http::Header>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (korvel::support::ascii_iequal(header.name, name)) return true;
    }
    return false;
}

// Asks each endpoint in turn until one gives a valid release manifest; the last failure
// counts only when no later endpoint gives one. None: an endpoint answered 204.
korvel::host::Task<std::expected<std::optional<ReleaseManifest>, UpdateFailure>> fetch_manifest(
    const UpdateClientSettings& settings) {
    std::vector<korvel::net::http::Header> headers = settings.headers;
    // A caller's own Accept header wins, in whatever letter case its name is written.
    if (!has_header(headers, "Accept")) headers.push_back({"Accept", "application/json"});
    const FeedPlaceholders placeholders{settings.current_version, settings.target, settings.arch,
                                        settings.bundle_type};

    std::optional<UpdateFailure> remembered;
    for (const auto& endpoint : settings.endpoints) {
        auto address = fill_feed_address(endpoint, placeholders);
        // An address that cannot be filled ends the whole query; later endpoints are not tried.
        if (!address) co_return std::unexpected(std::move(address.error()));

        // A fresh client per endpoint: nothing survives between requests.
        korvel::net::http::ClientOptions options;
        // Applies to each request, not to the loop: at 1200 s, two silent endpoints can hold the
        // query for 2400 s.
        options.timeout = settings.timeout;
        options.max_body_bytes = kFeedBodyLimit;
        options.extra_ca_file = settings.extra_ca_file;
        const korvel::net::http::Client http(std::move(options));
        auto response = co_await http.get(*address, headers);
        if (!response) {
            remembered = failure_from(response.error(), UpdateFailureKind::HttpFailure);
            continue;
        }
        const long status = response->head.status;
        // Leaves remembered untouched. If the endpoints answer 500 and 404, the query ends with
        // the general text and kind Other; if one before them could not be reached, its
        // HttpFailure is reported instead.
        if (status < 200 || status > 299) continue;
        // Must precede the parsing: a 204 has no body, and parsing an empty text throws.
        if (status == 204) co_return std::nullopt;

        nlohmann::json body;
        try {
            body = nlohmann::json::parse(response->body);
        } catch (const nlohmann::json::exception& e) {
            // A body that is not JSON ends the query here, while JSON that is no valid manifest
            // lets the next endpoint try.
            co_return std::unexpected(UpdateFailure{UpdateFailureKind::HttpFailure, e.what()});
        }
        auto read = read_release_manifest(body);
        if (!read) {
            remembered = UpdateFailure{UpdateFailureKind::Other, std::move(read.error())};
            continue;
        }
        co_return std::move(*read);
    }
    if (remembered) co_return std::unexpected(std::move(*remembered));
    co_return std::unexpected(
        UpdateFailure{UpdateFailureKind::Other, "Could not fetch a valid release JSON from the remote"});
}

// The candidate a manifest offers this machine; none when its release is not newer.
std::expected<std::optional<UpdateCandidate>, UpdateFailure> make_candidate(
    const UpdateClientSettings& settings, ReleaseManifest manifest, const std::vector<std::string>& target_keys) {
    // With 1.4.0 running, a release 1.4.1 is newer; 1.4.0 and 1.3.9 are not.
    const bool newer = korvel::support::compare_semver(manifest.version, settings.current_version) > 0;
    // Looked up also for a release that is not newer: a feed without this machine's entry fails.
    auto package = find_package(manifest, target_keys);
    if (!package) return std::unexpected(std::move(package.error()));
    if (!newer) return std::nullopt;
    // Reached only for a newer release, so the address of a release already installed cannot fail
    // the query.
    if (!is_secure_package_address(package->url))
        return std::unexpected(
            UpdateFailure{UpdateFailureKind::Other, "the package address must use https: " + package->url});

    UpdateCandidate candidate;
    candidate.version = manifest.version.to_string();
    candidate.pub_date = manifest.pub_date;
    candidate.notes = std::move(manifest.notes);
    candidate.download_url = std::move(package->url);
    candidate.signature = std::move(package->signature);
    candidate.current_version = settings.current_version.to_string();
    candidate.target = settings.target;
    candidate.product_name = settings.product_name;
    candidate.pubkey = settings.pubkey;
    candidate.install_mode = settings.install_mode;
    candidate.installer_args = settings.installer_args;
    candidate.start_args = settings.start_args;
    candidate.headers = settings.headers;
    candidate.extra_ca_file = settings.extra_ca_file;
    // Shares ownership of the hook, which therefore outlives the client if the candidate does.
    candidate.pre_install_hook = settings.pre_install_hook;
    return candidate;
}

}  // namespace

std::expected<UpdateClient, UpdateFailure> build_update_client(UpdateClientSettings settings) {
    if (settings.endpoints.empty())
        return std::unexpected(UpdateFailure{UpdateFailureKind::Other, "Updater does not have any endpoints set."});
    auto executable = korvel::platform::current_executable();
    if (!executable) return std::unexpected(failure_from(executable.error()));
    UpdateClient client;
    client.extract_path_ = executable->parent_path();
    // A bare file name has an empty parent path, so a path without a directory fails here.
    if (client.extract_path_.empty())
        return std::unexpected(
            UpdateFailure{UpdateFailureKind::Other, "Failed to determine updater package extract path."});
    client.settings_ = std::move(settings);
    return client;
}

std::vector<std::string> UpdateClient::target_keys() const {
    const std::string base = settings_.target + '-' + settings_.arch;
    // The defaults give "windows-x86_64-nsis", then "windows-x86_64"; an empty or "unknown" bundle
    // type leaves only the second.
    if (settings_.bundle_type.empty() || settings_.bundle_type == "unknown") return {base};
    return {base + '-' + settings_.bundle_type, base};
}

korvel::host::Task<std::expected<std::optional<UpdateCandidate>, UpdateFailure>> UpdateClient::query_feed() const {
    // Both coroutines refer to this client's settings without copying them, so the client must
    // stay alive and in place until the task ends.
    auto manifest = co_await fetch_manifest(settings_);
    if (!manifest) co_return std::unexpected(std::move(manifest.error()));
    if (!*manifest) co_return std::nullopt;
    co_return make_candidate(settings_, std::move(**manifest), target_keys());
}

}  // namespace korvel_desktop
