#pragma once
// The bridge's request channel: POST ipc://localhost/<percent-encoded command> with the JSON
// arguments percent-encoded in a header; the body is never read.

#include <webkit2/webkit2.h>

#include "host/gtk/bridge_registry.hpp"

namespace korvel::host::gtk {

// Calls are taken from the web views in bridge, which must outlive the context's use of it.
void register_request_channel(WebKitWebContext* context, BridgeRegistry& bridge);

}  // namespace korvel::host::gtk
