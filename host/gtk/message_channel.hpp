#pragma once
// The bridge's message channel: a script-message handler with reply, reached only from the
// relay that runs in the bridge's own script world.

#include <webkit2/webkit2.h>

#include "host/gtk/bridge_registry.hpp"

namespace korvel::host::gtk {

// The script world of the relay: page script cannot reach it.
inline constexpr const char* kBridgeWorld = "korvel-bridge";
// window.webkit.messageHandlers.<name> in that world.
inline constexpr const char* kMessageHandlerName = "korvel";

// Takes the messages of web_view's content manager as calls of web_view, as bridge knows it;
// bridge must outlive the content manager's use of it.
void connect_message_channel(WebKitUserContentManager* content, WebKitWebView* web_view, BridgeRegistry& bridge);

}  // namespace korvel::host::gtk
