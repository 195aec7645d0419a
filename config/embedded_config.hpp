#pragma once
// The shell's whole configuration, compiled in.

#include <memory>

#include "config/page_assets.hpp"
#include "host/embedded_config.hpp"

namespace korvel_desktop {

// Straight-line construction of fixed values; a failure (a constant that no longer parses or
// compiles) is a fatal error of the calling thread.
korvel::host::EmbeddedConfig build_embedded_config(std::unique_ptr<PageAssets> assets);

korvel::host::PermissionTable build_permission_table();
korvel::host::PermissionManifests build_permission_manifests();

// The backend's address pattern, as the permission table grants it the page commands.
inline constexpr const char* kBackendAddressPattern = "http://127.0.0.1:18181/*";

}  // namespace korvel_desktop
