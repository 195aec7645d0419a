#include "host/gtk/page_scripts.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "host/gtk/message_channel.hpp"
#include "host/page_call_decoding.hpp"

namespace korvel::host::gtk {

namespace {

// The page's entry point. It captures what it uses at document start, before any page
// script runs, so a page cannot intercept the key by replacing fetch or JSON later.
std::string invoke_script(const std::string& key) {
    return R"JS((function () {
  var KEY = )JS" + nlohmann::json(key).dump() + R"JS(;
  var LIMIT = )JS" + std::to_string(kMaxCallArguments) + R"JS(, NAME_LIMIT = )JS" +
           std::to_string(kMaxCommandName) + R"JS(;
  var TOO_LARGE = )JS" + nlohmann::json(std::string(kArgumentsTooLarge)).dump() + R"JS(;
  // One past the limit, so that the shell still sees a name as too long; never half a pair.
  var cut = function (s, limit) {
    if (s.length <= limit + 1) return s;
    s = s.slice(0, limit + 1);
    var last = s.charCodeAt(limit);
    return last >= 0xd800 && last <= 0xdbff ? s.slice(0, limit) : s;
  };
  var post = window.fetch.bind(window);
  var stringify = JSON.stringify, parse = JSON.parse, encode = encodeURIComponent;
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
  // The arguments travel percent-encoded in a header, within the channel's limit.
  var viaRequest = function (command, args) {
    var text = stringify(args);
    var path = encode(cut(command, NAME_LIMIT)), encoded = encode(text === undefined ? '{}' : text);
    if (encoded.length > 3 * LIMIT) return Promise.reject(TOO_LARGE);
    return post('ipc://localhost/' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Korvel-Key': KEY, ')JS" + std::string(kArgumentsHeader) + R"JS(': encoded }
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
// pose as the page. The details are JSON text: a string crosses between script worlds as it
// is. Arguments over the channel's limit are not carried to the shell at all, and the key,
// the command name and the address no further than one past theirs.
std::string relay_script() {
    return R"JS((function () {
  var handler = window.webkit.messageHandlers.)JS" + std::string(kMessageHandlerName) + R"JS(;
  var LIMIT = )JS" + std::to_string(kMaxCallArguments) + R"JS(, KEY_LENGTH = )JS" +
           std::to_string(kInvokeKeyLength) + R"JS(;
  var NAME_LIMIT = )JS" + std::to_string(kMaxCommandName) + R"JS(, ADDRESS_LIMIT = )JS" +
           std::to_string(kMaxPageAddress) + R"JS(;
  var cut = function (s, limit) { return s.length > limit + 1 ? s.slice(0, limit + 1) : s; };
  var text = function (value) {
    var s = String(value);
    return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s;
  };
  window.addEventListener('korvel-call', function (event) {
    if (event.target !== window || typeof event.detail !== 'string') return;
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call !== 'object') return;
    event.preventDefault();
    // Each part is cut one past its bound: the shell refuses (or, for the key, drops) the call
    // by what it sees, and never takes in more.
    var message = { key: text(cut(String(call.key), KEY_LENGTH)), cmd: text(cut(String(call.cmd), NAME_LIMIT)),
                    url: cut(location.href, ADDRESS_LIMIT) };
    var args = String(call.args);
    if (args.length > LIMIT) message.too_large = true; else message.args = text(args);
    handler.postMessage(JSON.stringify(message)).then(function (text) {
      var reply = JSON.parse(text);
      if (reply.dropped) return;
      window.dispatchEvent(new CustomEvent('korvel-answer', {
        detail: JSON.stringify({ id: call.id, ok: reply.ok, payload: reply.payload })
      }));
    });
  });
})();)JS";
}

void add_script(WebKitUserContentManager* content, const std::string& source, WebKitUserContentInjectedFrames frames,
                const char* world = nullptr) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

void install_page_scripts(WebKitUserContentManager* content, const PageScripts& scripts, bool bridge_window) {
    if (bridge_window) {
        add_script(content, invoke_script(scripts.invoke_key), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
        add_script(content, relay_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, kBridgeWorld);
    }
    for (const auto& extra : scripts.extra) add_script(content, extra, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

}  // namespace korvel::host::gtk
