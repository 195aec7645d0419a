/*
 * Takes the script messages of a content manager as page calls and sends each outcome back as the
 * message's reply. on_message wraps take_message in a guard; take_message decodes the text against
 * the registry's invoke key and answers dropped or refused calls at once. A good call goes to the
 * view's on_call with a respond function that can be called later and from another thread. Replies
 * go through reply_with as JSON text in a JavaScript string.
 */
#include "host/gtk/message_channel.hpp"

#include <jsc/jsc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/gtk/callback_guard.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/ui_thread.hpp"
#include "host/page_call_decoding.hpp"

namespace korvel::host::gtk {

namespace {

// What one connected content manager's messages are taken as.
struct MessageSource {
    BridgeRegistry* bridge;
    // Serves only as the key for the registry lookup; no reference is taken.
    WebKitWebView* web_view;
};

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const nlohmann::json& answer) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, answer.dump().c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

void take_message(JSCValue* value, WebKitScriptMessageReply* reply, const MessageSource& source) {
    JSCContext* context = jsc_value_get_context(value);
    // May be null. That is checked only after decoding, so a malformed or refused message still
    // gets its own answer.
    BridgedView* view = source.bridge->find(source.web_view);
    auto drop = [&](const std::string& why) {
        // One line per page load: a page can post as often as it likes.
        if (view && !view->message_drop_reported) {
            view->message_drop_reported = true;
            std::fprintf(stderr,
                         "dropped a page call on the message channel: %s (further ones of this page load are not "
                         "reported)\n",
                         why.c_str());
        }
        reply_with(reply, context, {{"dropped", true}});
    };
    if (!jsc_value_is_string(value)) return drop("not a bridge message");
    GCharPtr text(jsc_value_to_string(value));
    auto decoded = decode_message_call(text ? std::string_view(text.get()) : std::string_view(),
                                       source.bridge->invoke_key());
    // Frees the message text before the call is handled, so nothing in decoded may point into it.
    text.reset();
    if (auto* dropped = std::get_if<DroppedCall>(&decoded)) return drop(dropped->reason);
    if (auto* refused = std::get_if<RefusedCall>(&decoded)) {
        // The payload is JSON text inside the JSON answer, hence two dumps: the text no is sent as
        // the quoted string "no", which the reader parses a second time.
        reply_with(reply, context, {{"ok", false}, {"payload", nlohmann::json(refused->text).dump()}});
        return;
    }
    if (!view) return drop("the page belongs to no window");

    // The signal only lends reply and context. These references keep both alive until respond and
    // any reply it posted are gone.
    auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                          webkit_script_message_reply_unref);
    std::shared_ptr<JSCContext> held_context = new_ref(context);
    auto& call = std::get<RawPageCall>(decoded);
    call.respond = [held, held_context](bool ok, std::string payload) {
        // Replies must be given on the UI thread.
        run_on_ui([held, held_context, ok, payload = std::move(payload)] {
            reply_with(held.get(), held_context.get(), {{"ok", ok}, {"payload", payload}});
        });
    };
    // The framework answers a call that failed inside; a failure before it got the call is
    // only reported.
    view->on_call(std::move(call));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) noexcept {
    guard_callback("a page call could not be handled", OnFailure::Reported,
                   [&] { take_message(value, reply, *static_cast<const MessageSource*>(data)); });
    // TRUE tells WebKit that the reply is taken care of here, possibly after this handler has
    // returned.
    return TRUE;
}

}  // namespace

void connect_message_channel(WebKitUserContentManager* content, WebKitWebView* web_view, BridgeRegistry& bridge) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandlerName,
                                                                           kBridgeWorld);
    // GLib calls this when the handler is disconnected, which includes the end of the content
    // manager, so the source lives exactly as long as the connection.
    auto forget = +[](gpointer data, GClosure*) noexcept { delete static_cast<MessageSource*>(data); };
    std::string signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message),
                          new MessageSource{&bridge, web_view}, forget, static_cast<GConnectFlags>(0));
}

}  // namespace korvel::host::gtk
