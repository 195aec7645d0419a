#pragma once
// The custom URI schemes of the framework: embedded pages and the bridge's request channel.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "host/embedded_config.hpp"
#include "host/window_system.hpp"

namespace korvel::host::gtk {

// Serves page_assets under the content address; unknown paths answer 404.
void register_page_server(WebKitWebContext* context, const EmbeddedConfig& config);

// The request channel: POST ipc://localhost/<command> with JSON arguments.
void register_request_channel(WebKitWebContext* context, const std::string& invoke_key);
// Calls made from this web view are reported as calls of the window with this label.
void request_channel_add_window(WebKitWebView* web_view, const std::string& label,
                                std::function<void(RawPageCall)> on_call);
void request_channel_remove_window(WebKitWebView* web_view);

}  // namespace korvel::host::gtk
