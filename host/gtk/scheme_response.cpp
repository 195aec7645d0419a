/*
 * Turns a status and an in-memory body into a finished WebKit response for a custom-scheme
 * request. The body becomes an input stream, the response is built around it, and the headers are
 * attached before the request is finished. An empty allow_origin leaves the cross-origin headers
 * out.
 */
#include "host/gtk/scheme_response.hpp"

#include <libsoup/soup.h>

#include "host/gtk/gobject_ptr.hpp"

namespace korvel::host::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                           std::string body, const std::string& allow_origin) {
    // g_bytes_new copies the body, and the stream takes its own reference, so the stream stays
    // valid after this function returns.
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
        // The answer differs by origin, so a cache must not reuse it for another one.
        soup_message_headers_append(headers, "Vary", "Origin");
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace korvel::host::gtk
