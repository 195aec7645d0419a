#pragma once
// The page side of the command bridge and its message channel.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "host/window_system.hpp"

namespace korvel::host::gtk {

// window.__KORVEL__.invoke in the top frame of window main's pages, the isolated-world
// relay of the message channel, and the services' scripts in every page.
void install_bridge_scripts(WebKitUserContentManager* content, const PageScripts& scripts, bool bridge_window);

void connect_message_channel(WebKitUserContentManager* content, WebKitWebView* web_view);
void message_channel_add_window(WebKitWebView* web_view, const std::string& label,
                                std::function<void(RawPageCall)> on_call);
void message_channel_remove_window(WebKitWebView* web_view);

}  // namespace korvel::host::gtk
