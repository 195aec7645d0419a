#pragma once
// The permission manifests the shell is built with: its own commands and the page-function
// groups with their default sets.

#include "host/permission_manifest.hpp"

namespace korvel_desktop {

korvel::host::PermissionManifests build_permission_manifests();

}  // namespace korvel_desktop
