#include "host/gtk/bridge_script.hpp"

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "host/app_core.hpp"
#include "host/gtk/gobject_ptr.hpp"

namespace korvel::host::gtk {

namespace {

// The page's entry point. It captures fetch and JSON at document start, before any page
// script runs, so a page cannot intercept the key by replacing them later.
std::string invoke_script(const std::string& key) {
    return R"JS((function () {
  var KEY = )JS" + nlohmann::json(key).dump() + R"JS(;
  var post = window.fetch.bind(window);
  var stringify = JSON.stringify, parse = JSON.parse;
  var invoke = function (command, args) {
    if (args === undefined) args = {};
    return post('ipc://localhost/' + encodeURIComponent(String(command)), {
      method: 'POST',
      body: stringify(args),
      headers: { 'Content-Type': 'application/json', 'X-Korvel-Key': KEY }
    }).then(function (response) {
      return response.text().then(function (text) {
        var value;
        try { value = parse(text); } catch (e) { value = text; }
        if (response.ok) return value;
        throw value;
      });
    });
  };
  Object.defineProperty(window, '__KORVEL__', {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

}  // namespace

void install_bridge_scripts(WebKitUserContentManager* content, const PageScripts& scripts, bool bridge_window) {
    if (bridge_window) {
        auto source = invoke_script(scripts.invoke_key);
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    for (const auto& extra : scripts.extra) {
        WebKitUserScript* script = webkit_user_script_new(extra.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
}

void connect_message_channel(WebKitUserContentManager*, WebKitWebView*) {}
void message_channel_add_window(WebKitWebView*, const std::string&, std::function<void(RawPageCall)>) {}
void message_channel_remove_window(WebKitWebView*) {}

}  // namespace korvel::host::gtk
