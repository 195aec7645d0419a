/*
 * Builds the page side of the command bridge and serves its message channel on the host side. The
 * entry script in the page's world sends a call as a DOM event to the relay in a separate script
 * world, which posts it to on_message. There the call is checked for shape, key and window and
 * passed to the window's callback, and the answer returns by the same route to settle the page's
 * promise. Both sides share one process-wide record of the key and the windows, so the scripts
 * must be installed and the window added before its calls can get through.
 */
#include "host/gtk/bridge_script.hpp"

#include <jsc/jsc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app_core.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/ui_thread.hpp"

namespace korvel::host::gtk {

namespace {

// The script world of the message channel's relay: page script cannot reach it.
constexpr const char* kBridgeWorld = "korvel-bridge";
// The same name is written out in the relay script's messageHandlers lookup and in the signal
// detail in connect_message_channel; all three must change together.
constexpr const char* kHandlerName = "korvel";

// The page's entry point. It captures what it uses at document start, before any page
// script runs, so a page cannot intercept the key by replacing fetch or JSON later.
std::string invoke_script(const std::string& key) {
    // Dumping the key as JSON yields a quoted and escaped script string literal. In the script,
    // dispatch returns false once the relay has cancelled the event, which means the call was
    // taken and its promise stays in pending under its id. A result of true means no relay
    // listened, so the entry is removed and invoke turns to the request channel. The arguments are
    // serialised on their own inside the call, so they reach the host as text that becomes the
    // call's body.
    return R"JS((function () {
  var KEY = )JS" + nlohmann::json(key).dump() + R"JS(;
  var post = window.fetch.bind(window);
  var stringify = JSON.stringify, parse = JSON.parse;
  var dispatch = window.dispatchEvent.bind(window), CallEvent = window.CustomEvent;
  var decode = function (text) { try { return parse(text); } catch (e) { return text; } };
  var pending = new Map(), next = 1;
  // The relay answers with an event too: events are delivered at once, where a posted
  // message waits for a turn of the page's event loop.
  window.addEventListener('korvel-answer', function (event) {
    if (event.target !== window || typeof event.detail !== 'string') return;
    var answer = decode(event.detail);
    if (!answer || typeof answer !== 'object') return;
    var waiting = pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    var value = decode(answer.payload);
    if (answer.ok) waiting.resolve(value); else waiting.reject(value);
  });
  // The promise of the call's answer, or null when no relay took the call.
  var viaMessage = function (command, args) {
    var id = next++, waiting = {}, call;
    try { call = stringify({ id: id, key: KEY, cmd: command, args: stringify(args) }); }
    catch (error) { return Promise.reject(error); }
    var answer = new Promise(function (resolve, reject) { waiting.resolve = resolve; waiting.reject = reject; });
    pending.set(id, waiting);
    // The relay cancels the call event it takes.
    if (!dispatch(new CallEvent('korvel-call', { detail: call, cancelable: true }))) return answer;
    pending.delete(id);
    return null;
  };
  var viaRequest = function (command, args) {
    return post('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST',
      body: stringify(args),
      headers: { 'Content-Type': 'application/json', 'X-Korvel-Key': KEY }
    }).then(function (response) {
      return response.text().then(function (text) {
        var value = decode(text);
        if (response.ok) return value;
        throw value;
      });
    });
  };
  // The message channel by default: its round trip is the web view's own message reply,
  // where a request to a custom scheme costs several more messages between processes.
  var invoke = function (command, args, options) {
    command = String(command);
    if (args === undefined) args = {};
    if (!options || options.channel !== 'request') {
      var answer = viaMessage(command, args);
      if (answer) return answer;
    }
    // Each channel stands in when the other cannot be reached at all.
    return viaRequest(command, args).catch(function (error) {
      if (!(error instanceof TypeError)) throw error;
      return viaMessage(command, args) || Promise.reject(error);
    });
  };
  Object.defineProperty(window, '__KORVEL__', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

// Runs in the bridge's own world. Only calls dispatched at the top window, which a frame of
// another origin cannot reach, are relayed, stamped with the page's address; a frame cannot
// pose as the page. The details are JSON text: a string crosses between script worlds as it is.
constexpr const char* kRelayScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.korvel;
  window.addEventListener('korvel-call', function (event) {
    if (event.target !== window || typeof event.detail !== 'string') return;
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call !== 'object') return;
    event.preventDefault();
    handler.postMessage(JSON.stringify({
      key: String(call.key), cmd: String(call.cmd), args: String(call.args), url: location.href
    })).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.dropped) return;
      window.dispatchEvent(new CustomEvent('korvel-answer', {
        detail: JSON.stringify({ id: call.id, ok: reply.ok, payload: reply.payload })
      }));
    });
  });
})();)JS";

struct MessageWindow {
    std::string label;
    std::function<void(RawPageCall)> on_call;
};

struct MessageChannel {
    std::string invoke_key;
    std::map<WebKitWebView*, MessageWindow> windows;
};

// One instance for the whole process, created on first use. Its contents have no lock, so they
// must be used from one thread.
MessageChannel& message_channel() {
    static MessageChannel instance;
    return instance;
}

// The answer crosses as one JSON string whose payload is itself JSON text, so it is decoded twice.
// A result of "hi" has a payload with the quotes included: the relay parses the outer object and
// the page's script then decodes the payload to hi.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const nlohmann::json& answer) {
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, answer.dump().c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// Returns TRUE on every path to tell WebKit that the reply is taken care of, either at once by
// drop or later through call.respond.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* web_view = static_cast<WebKitWebView*>(data);
    JSCContext* context = jsc_value_get_context(value);
    auto drop = [&](const char* why) {
        std::fprintf(stderr, "dropped a page call on the message channel: %s\n", why);
        // Answering with "dropped" completes the relay's wait, but the relay then sends no event,
        // so the page's promise stays unsettled.
        reply_with(reply, context, {{"dropped", true}});
        return TRUE;
    };
    if (!jsc_value_is_string(value)) return drop("not a bridge message");
    GCharPtr text(jsc_value_to_string(value));
    auto message = nlohmann::json::parse(text.get(), nullptr, false);
    // The is_object test must come first, since indexing another kind of value by name throws;
    // text that failed to parse is a discarded value and stops here too. Indexing a missing member
    // adds a null, which then fails its is_string test.
    if (!message.is_object() || !message["key"].is_string() || !message["cmd"].is_string() ||
        !message["args"].is_string() || !message["url"].is_string()) {
        return drop("not a bridge message");
    }
    if (message["key"].get<std::string>() != message_channel().invoke_key) return drop("wrong invoke key");
    auto it = message_channel().windows.find(web_view);
    if (it == message_channel().windows.end()) return drop("the page belongs to no window");

    // The handler returns before the answer may be ready, so the reply and its script context need
    // references of their own. The shared pointers below take these over and release them when the
    // last copy of respond is gone.
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    auto held = std::shared_ptr<WebKitScriptMessageReply>(reply, webkit_script_message_reply_unref);
    auto held_context = std::shared_ptr<JSCContext>(context, [](JSCContext* c) { g_object_unref(c); });
    RawPageCall call;
    call.command = message["cmd"].get<std::string>();
    call.body = message["args"].get<std::string>();
    call.caller_address = message["url"].get<std::string>();
    call.respond = [held, held_context](bool ok, std::string payload) {
        // Replies must be given on the UI thread.
        run_on_ui([held, held_context, ok, payload = std::move(payload)] {
            reply_with(held.get(), held_context.get(), {{"ok", ok}, {"payload", payload}});
        });
    };
    // An exception must not unwind into the C code that emitted the signal. It ends the process
    // instead, and _exit does so without running static destructors or exit handlers.
    try {
        it->second.on_call(std::move(call));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        _exit(101);
    }
    return TRUE;
}

void add_script(WebKitUserContentManager* content, const std::string& source, WebKitUserContentInjectedFrames frames,
                const char* world = nullptr) {
    // Without a world name the script runs in the page's own world, where page script can see what
    // it defines.
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager keeps its own reference, so ours is dropped here.
    webkit_user_script_unref(script);
}

}  // namespace

void install_bridge_scripts(WebKitUserContentManager* content, const PageScripts& scripts, bool bridge_window) {
    message_channel().invoke_key = scripts.invoke_key;
    // The key is written only into the top frame's script, so frames inside the page are not given
    // it. The extra scripts below go into every frame, whether or not the window has the bridge.
    if (bridge_window) {
        add_script(content, invoke_script(scripts.invoke_key), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
        add_script(content, kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kBridgeWorld);
    }
    for (const auto& extra : scripts.extra) add_script(content, extra, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

void connect_message_channel(WebKitUserContentManager* content, WebKitWebView* web_view) {
    // The handler is registered for the bridge's world alone, so it is the relay and not the
    // page's script that finds it under messageHandlers.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, kBridgeWorld);
    // The signal names only the content manager, so the web view is passed along as data;
    // on_message uses it as the key to find the window.
    g_signal_connect(content, "script-message-with-reply-received::korvel", G_CALLBACK(on_message), web_view);
}

void message_channel_add_window(WebKitWebView* web_view, const std::string& label,
                                std::function<void(RawPageCall)> on_call) {
    // A second call for the same web view replaces its entry. Until there is one, calls from the
    // view are dropped as belonging to no window.
    message_channel().windows[web_view] = MessageWindow{label, std::move(on_call)};
}

// Messages arriving after this are dropped; removing a web view that was not added does nothing.
void message_channel_remove_window(WebKitWebView* web_view) { message_channel().windows.erase(web_view); }

}  // namespace korvel::host::gtk
