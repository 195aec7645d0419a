#pragma once
// The shell's whole configuration, compiled in.

#include <memory>

#include "config/page_assets.hpp"
#include "config/permission_manifests.hpp"
#include "config/permission_table.hpp"
#include "host/embedded_config.hpp"

namespace korvel_desktop {

// Straight-line construction of fixed values; a failure (a constant that no longer parses or
// compiles) is a fatal error of the calling thread.
korvel::host::EmbeddedConfig build_embedded_config(std::unique_ptr<PageAssets> assets);

}  // namespace korvel_desktop
