#pragma once
// The scripts the framework puts in pages: the bridge's page side and the services' scripts.

#include <webkit2/webkit2.h>

#include "host/window_system.hpp"

namespace korvel::host::gtk {

// window.__KORVEL__.invoke in the top frame of window main's pages, the isolated-world
// relay of the message channel, and the services' scripts in every page.
void install_page_scripts(WebKitUserContentManager* content, const PageScripts& scripts, bool bridge_window);

}  // namespace korvel::host::gtk
