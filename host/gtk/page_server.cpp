#include "host/gtk/page_server.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string_view>

#include "host/app_core.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/ui_thread.hpp"
#include "host/page_call_decoding.hpp"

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

// Calls with a wrong key get no answer. WebKit keeps an unfinished request with its body until
// it is finished or its page goes away, whether we reference it or not: so only so many are
// held unanswered, and past that the oldest is ended as a failed load (still no answer of the
// bridge: the page sees the load fail, as for an unreachable address).
constexpr std::size_t kMaxHeldPerView = 64;
constexpr std::size_t kMaxHeldTotal = 256;

struct ChannelWindow {
    std::string label;
    std::function<void(RawPageCall)> on_call;
    std::deque<GObjectPtr<WebKitURISchemeRequest>> held;  // oldest first
    bool drop_reported = false;                            // in the current page load
};

struct Channel {
    std::string invoke_key;
    std::map<WebKitWebView*, ChannelWindow> windows;
    std::size_t held_total = 0;
};

Channel& channel() {
    static Channel instance;
    return instance;
}

void end_oldest(ChannelWindow& window) {
    GObjectPtr<WebKitURISchemeRequest> oldest = std::move(window.held.front());
    window.held.pop_front();
    --channel().held_total;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "dropped");
    webkit_uri_scheme_request_finish_error(oldest.get(), error);
    g_error_free(error);
}

// Ends the held requests of a page that went away; WebKit may have ended them already.
void end_held(ChannelWindow& window) {
    while (!window.held.empty()) end_oldest(window);
}

// Keeps the request unanswered within the bounds.
void hold_unanswered(WebKitURISchemeRequest* request, ChannelWindow& window) {
    Channel& all = channel();
    if (window.held.size() >= kMaxHeldPerView || (all.held_total >= kMaxHeldTotal && !window.held.empty())) {
        end_oldest(window);
    } else if (all.held_total >= kMaxHeldTotal) {
        for (auto& [view, other] : all.windows) {
            if (other.held.empty()) continue;
            end_oldest(other);
            break;
        }
    }
    g_object_ref(request);
    window.held.emplace_back(request);
    ++all.held_total;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto it = channel().windows.find(view);
    if (it == channel().windows.end()) return;
    // The page that made the held calls is gone.
    end_held(it->second);
    it->second.drop_reported = false;
}

std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    char buffer[16384];
    for (;;) {
        gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
        if (body.size() > kMaxCallArguments) return std::nullopt;
    }
    return body;
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

void serve_call(WebKitURISchemeRequest* request, gpointer) {
    auto fail_plain = [&](int status, const std::string& text, const std::string& origin = {}) {
        finish(request, status, "text/plain; charset=utf-8", text, origin);
    };
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    RequestCallParts parts;
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) parts.method = method;
    if (const char* path = webkit_uri_scheme_request_get_path(request)) parts.path = path;
    parts.origin = header(headers, "Origin");
    parts.invoke_key = header(headers, "X-Korvel-Key");
    parts.content_type = header(headers, "Content-Type");
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto it = channel().windows.find(view);
    auto decoded = decode_request_call(parts, channel().invoke_key, [&] { return read_body(request); });

    if (auto* dropped = std::get_if<DroppedCall>(&decoded)) {
        if (it == channel().windows.end()) return;  // a web view on its way out: nothing to hold it for
        if (!it->second.drop_reported) {
            it->second.drop_reported = true;
            std::fprintf(stderr, "dropped a page call with a %s (further ones of this page load are not reported)\n",
                         dropped->reason.c_str());
        }
        hold_unanswered(request, it->second);
        return;
    }
    if (auto* refused = std::get_if<RefusedCall>(&decoded)) {
        fail_plain(refused->status, refused->text, refused->allow_origin);
        return;
    }
    auto& call = std::get<RawPageCall>(decoded);
    if (it == channel().windows.end()) {
        fail_plain(400, "the calling page belongs to no window", call.caller_address);
        return;
    }

    g_object_ref(request);
    auto held = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
    call.respond = [held, origin = call.caller_address](bool ok, std::string payload) {
        auto finish_now = [held, origin, ok, payload = std::move(payload)]() mutable {
            finish(held.get(), ok ? 200 : 400, "application/json", std::move(payload), origin);
        };
        // WebKit requests must be finished on the UI thread.
        run_on_ui(std::move(finish_now));
    };
    try {
        it->second.on_call(std::move(call));
    } catch (const std::exception& e) {
        // The framework answers a call that failed inside; this is a failure before it got the call.
        std::fprintf(stderr, "a page call could not be handled: %s\n", e.what());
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
    auto& window = channel().windows[web_view];
    window.label = label;
    window.on_call = std::move(on_call);
    g_signal_connect(web_view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void request_channel_remove_window(WebKitWebView* web_view) {
    auto it = channel().windows.find(web_view);
    if (it == channel().windows.end()) return;
    g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(&on_load_changed), nullptr);
    // The web view takes its requests with it: only our references are left to drop.
    channel().held_total -= it->second.held.size();
    channel().windows.erase(it);
}

}  // namespace korvel::host::gtk
