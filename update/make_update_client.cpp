/*
 * Gathers the updater settings, the running version, the process arguments and the pre-install
 * hook into one UpdateClientSettings and builds the update client from it. An app version that
 * does not parse ends this early with an Other failure carrying the parser's error. The hook holds
 * the app and stops its backend when called.
 */
#include "update/make_update_client.hpp"

#include "backend/backend_stop.hpp"
#include "host/services.hpp"
#include "platform/process_args.hpp"

namespace korvel_desktop {
namespace {

// Empty in releases; a build for tests may add a CA for its own release server.
constexpr const char* kExtraCaFile = KORVEL_UPDATE_CA_FILE;

}  // namespace

// app_ is const inside this const operator, so stop_backend is given a local copy that is not.
void StopBackendBeforeInstall::operator()() const {
    korvel::host::HostApp app = app_;
    stop_backend(app);
}

std::expected<UpdateClient, UpdateFailure> make_update_client(const korvel::host::HostApp& app) {
    const korvel::host::UpdaterSettings& updater = app.update_service().settings();
    UpdateClientSettings settings;
    settings.endpoints = updater.endpoints;
    settings.pubkey = updater.pubkey;
    settings.install_mode = updater.install_mode;
    settings.installer_args = updater.installer_args;
    settings.product_name = app.config().settings.product_name;
    auto version = korvel::support::parse_semver(app.app_version());
    if (!version) return std::unexpected(UpdateFailure{UpdateFailureKind::Other, version.error()});
    settings.current_version = std::move(*version);
    settings.start_args = korvel::platform::process_arguments();
    // install_package calls a candidate's hook after the installer is prepared and before it
    // starts, so a failed preparation has not stopped the backend.
    settings.pre_install_hook = std::make_shared<const PreInstallHook>(StopBackendBeforeInstall(app));
    settings.timeout = kFeedRequestTimeout;
    settings.extra_ca_file = kExtraCaFile;
    return build_update_client(std::move(settings));
}

}  // namespace korvel_desktop
