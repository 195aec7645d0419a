#pragma once
// The content scheme that serves the embedded pages.

#include <webkit2/webkit2.h>

#include "host/embedded_config.hpp"

namespace korvel::host::gtk {

// Serves page_assets under the content address; unknown paths answer 404.
void register_page_server(WebKitWebContext* context, const EmbeddedConfig& config);

}  // namespace korvel::host::gtk
