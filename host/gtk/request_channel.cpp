#include "host/gtk/request_channel.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "host/app_core.hpp"
#include "host/gtk/callback_guard.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/scheme_response.hpp"
#include "host/gtk/ui_thread.hpp"
#include "host/page_call_decoding.hpp"

namespace korvel::host::gtk {

namespace {

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
    const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

void serve_call(WebKitURISchemeRequest* request, BridgeRegistry& bridge) {
    auto fail_plain = [&](int status, const std::string& text, const std::string& origin = {}) {
        finish_scheme_request(request, status, "text/plain; charset=utf-8", text, origin);
    };
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    RequestCallParts parts;
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) parts.method = method;
    if (const char* path = webkit_uri_scheme_request_get_path(request)) parts.path = path;
    parts.origin = header(headers, "Origin");
    parts.invoke_key = header(headers, "X-Korvel-Key");
    parts.content_type = header(headers, "Content-Type");
    parts.arguments = header(headers, std::string(kArgumentsHeader).c_str());
    BridgedView* view = bridge.find(webkit_uri_scheme_request_get_web_view(request));
    // The body is never read (see kArgumentsHeader).
    auto decoded = decode_request_call(parts, bridge.invoke_key());

    if (auto* dropped = std::get_if<DroppedCall>(&decoded)) {
        if (!view) return;  // a web view on its way out: nothing to hold it for
        if (!view->request_drop_reported) {
            view->request_drop_reported = true;
            std::fprintf(stderr, "dropped a page call with a %s (further ones of this page load are not reported)\n",
                         dropped->reason.c_str());
        }
        bridge.hold_unanswered(*view, request);
        return;
    }
    if (auto* refused = std::get_if<RefusedCall>(&decoded)) {
        fail_plain(refused->status, refused->text, refused->allow_origin);
        return;
    }
    auto& call = std::get<RawPageCall>(decoded);
    if (!view) {
        fail_plain(400, "the calling page belongs to no window", call.caller_address);
        return;
    }

    std::shared_ptr<WebKitURISchemeRequest> held = new_ref(request);
    call.respond = [held, origin = call.caller_address](bool ok, std::string payload) {
        auto finish_now = [held, origin, ok, payload = std::move(payload)]() mutable {
            finish_scheme_request(held.get(), ok ? 200 : 400, "application/json", std::move(payload), origin);
        };
        // WebKit requests must be finished on the UI thread.
        run_on_ui(std::move(finish_now));
    };
    // The framework answers a call that failed inside; a failure before it got the call is
    // only reported.
    view->on_call(std::move(call));
}

}  // namespace

void register_request_channel(WebKitWebContext* context, BridgeRegistry& bridge) {
    auto on_request = +[](WebKitURISchemeRequest* request, gpointer data) noexcept {
        guard_callback("a page call could not be handled", OnFailure::Reported,
                       [&] { serve_call(request, *static_cast<BridgeRegistry*>(data)); });
    };
    // Not registered as CORS-enabled: WebKit then delivers the POST with its custom header
    // without a preflight, and the handler checks the Origin itself.
    webkit_web_context_register_uri_scheme(context, kIpcScheme, on_request, &bridge, nullptr);
}

}  // namespace korvel::host::gtk
