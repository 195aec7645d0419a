/*
 * Answers requests of the content scheme from the page assets of the configuration.
 * register_page_server ties serve_page to the web context, and serve_page looks the path up and
 * finishes the request with the bytes found or a 404. The configuration is passed on as a bare
 * pointer, so it must stay at its address for as long as the context can make requests.
 */
#include "host/gtk/page_server.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app_core.hpp"
#include "host/gtk/callback_guard.hpp"
#include "host/gtk/scheme_response.hpp"

namespace korvel::host::gtk {

namespace {

// Looks at the end of the path only and is case-sensitive: "/a.js" is a script, while "/a.JS"
// falls through to the general binary type.
std::string content_type_for(std::string_view path) {
    auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
    if (ends(".html") || ends(".htm")) return "text/html; charset=utf-8";
    if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".ico")) return "image/vnd.microsoft.icon";
    if (ends(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) noexcept {
    guard_callback("an embedded page could not be served", OnFailure::Reported, [&] {
        const auto* config = static_cast<const EmbeddedConfig*>(data);
        const char* requested = webkit_uri_scheme_request_get_path(request);
        std::string path = requested ? requested : "/";
        // Only the root stands for the index page; a path such as "/docs/" is looked up as it is.
        if (path.empty() || path == "/") path = "/index.html";
        std::optional<std::vector<std::uint8_t>> page;
        if (config->page_assets) page = config->page_assets->get(path);
        // A configuration without page assets ends here too, since page then stays empty.
        if (!page) {
            finish_scheme_request(request, 404, "text/plain; charset=utf-8", "not found: " + path);
            return;
        }
        finish_scheme_request(request, 200, content_type_for(path), std::string(page->begin(), page->end()));
    });
}

}  // namespace

void register_page_server(WebKitWebContext* context, const EmbeddedConfig& config) {
    webkit_web_context_register_uri_scheme(context, kContentScheme, serve_page, const_cast<EmbeddedConfig*>(&config),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure keeps WebKit from treating the scheme as mixed content; CORS-enabled lets
    // cross-origin requests to it go through the CORS checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, kContentScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kContentScheme);
}

}  // namespace korvel::host::gtk
