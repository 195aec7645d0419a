#include "host/gtk/page_server.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

#include "host/app_core.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/ui_thread.hpp"
#include "net/url.hpp"

namespace korvel::host::gtk {

namespace {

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

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            const std::string& allow_origin = {}) {
    auto* bytes = g_bytes_new(body.data(), body.size());
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Page script sees Content-Type only when it is among the headers too.
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    if (!allow_origin.empty()) {
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
        soup_message_headers_append(headers, "Vary", "Origin");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* config = static_cast<const EmbeddedConfig*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<std::vector<std::uint8_t>> page;
    if (config->page_assets) page = config->page_assets->get(path);
    if (!page) {
        finish(request, 404, "text/plain; charset=utf-8", "not found: " + path);
        return;
    }
    finish(request, 200, content_type_for(path), std::string(page->begin(), page->end()));
}

// ---- request channel ----------------------------------------------------------------

struct ChannelWindow {
    std::string label;
    std::function<void(RawPageCall)> on_call;
};

struct Channel {
    std::string invoke_key;
    std::map<WebKitWebView*, ChannelWindow> windows;
};

Channel& channel() {
    static Channel instance;
    return instance;
}

constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

std::string read_body(WebKitURISchemeRequest* request, bool& too_large) {
    std::string body;
    too_large = false;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buffer[16384];
    for (;;) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
        if (body.size() > kMaxBody) {
            too_large = true;
            break;
        }
    }
    g_object_unref(stream);
    return body;
}

bool is_visible_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

void serve_call(WebKitURISchemeRequest* request, gpointer) {
    auto fail_plain = [&](int status, const std::string& text, const std::string& origin = {}) {
        finish(request, status, "text/plain; charset=utf-8", text, origin);
    };
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (!origin_header) {
        fail_plain(500, "missing Origin header");
        return;
    }
    std::string origin = origin_header;
    if (!is_visible_ascii(origin)) {
        fail_plain(500, "Origin header value must be a string");
        return;
    }
    if (!net::Url::parse(origin)) {
        fail_plain(500, "Origin header is not a valid URL");
        return;
    }
    if (!method || std::string_view(method) != "POST") {
        fail_plain(405, "the request channel takes POST only", origin);
        return;
    }
    const char* key = soup_message_headers_get_one(headers, "X-Korvel-Key");
    const char* content_type = soup_message_headers_get_one(headers, "Content-Type");
    // A no-cors request can carry neither a custom header nor this content type.
    if (!key || !content_type || std::string_view(content_type).substr(0, 16) != "application/json") {
        fail_plain(400, "the request channel takes JSON calls of the bridge only", origin);
        return;
    }
    if (std::string_view(key) != channel().invoke_key) {
        std::fprintf(stderr, "dropped a page call with a wrong invoke key from %s\n", origin.c_str());
        // Dropped: no answer at all. WebKit cancels the request when the page goes away.
        g_object_ref(request);
        return;
    }
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto it = channel().windows.find(view);
    if (it == channel().windows.end()) {
        fail_plain(400, "the calling page belongs to no window", origin);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string command;
    if (path && *path == '/') {
        GCharPtr decoded(g_uri_unescape_string(path + 1, nullptr));
        if (decoded) command = decoded.get();
    }
    bool too_large = false;
    std::string body = read_body(request, too_large);
    if (too_large) {
        fail_plain(413, "the call's arguments are too large", origin);
        return;
    }

    g_object_ref(request);
    auto held = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    RawPageCall call;
    call.command = std::move(command);
    call.body = std::move(body);
    call.body_is_json = true;
    call.caller_address = origin;
    call.respond = [held, origin](bool ok, std::string payload) {
        auto finish_now = [held, origin, ok, payload = std::move(payload)]() mutable {
            finish(held.get(), ok ? 200 : 400, "application/json", std::move(payload), origin);
        };
        // WebKit requests must be finished on the UI thread.
        run_on_ui(std::move(finish_now));
    };
    try {
        it->second.on_call(std::move(call));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        _exit(101);
    }
}

}  // namespace

void register_page_server(WebKitWebContext* context, const EmbeddedConfig& config) {
    webkit_web_context_register_uri_scheme(context, kContentScheme, serve_page, const_cast<EmbeddedConfig*>(&config),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kContentScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kContentScheme);
}

void register_request_channel(WebKitWebContext* context, const std::string& invoke_key) {
    channel().invoke_key = invoke_key;
    // Not registered as CORS-enabled: WebKit then delivers the POST with its custom header
    // without a preflight, and the handler checks the Origin itself.
    webkit_web_context_register_uri_scheme(context, kIpcScheme, serve_call, nullptr, nullptr);
}

void request_channel_add_window(WebKitWebView* web_view, const std::string& label,
                                std::function<void(RawPageCall)> on_call) {
    channel().windows[web_view] = ChannelWindow{label, std::move(on_call)};
}

void request_channel_remove_window(WebKitWebView* web_view) { channel().windows.erase(web_view); }

}  // namespace korvel::host::gtk
