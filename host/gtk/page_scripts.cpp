/*
 * Builds the bridge's scripts from embedded templates and adds them to a content manager, to run
 * at document start. fill puts the limits, names and the invoke key in place of the @NAME@
 * markers, with numbers taken from the constants of the native side. install_page_scripts gives a
 * bridge window the invoke script in the page's own world and the relay in the bridge world, both
 * in the top frame only. The extra scripts go into all frames of any window.
 */
#include "host/gtk/page_scripts.hpp"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/gtk/message_channel.hpp"
#include "host/page_call_decoding.hpp"

namespace korvel::host::gtk {

// The page-side scripts (invoke_script.js, relay_script.js), embedded at build time.
std::span<const unsigned char> invoke_script_source();
std::span<const unsigned char> relay_script_source();

namespace {

// The script with each @NAME@ of `values` replaced, in one pass: a value is never read again.
std::string fill(std::span<const unsigned char> asset,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
    const std::string_view text(reinterpret_cast<const char*>(asset.data()), asset.size());
    std::string filled;
    filled.reserve(text.size() + 128);
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find('@', at);
        const auto close = open == std::string_view::npos ? open : text.find('@', open + 1);
        // With no pair of '@' left, the rest is copied unchanged below.
        if (close == std::string_view::npos) break;
        const auto name = text.substr(open + 1, close - open - 1);
        const auto value = std::ranges::find(values, name, &std::pair<std::string_view, std::string>::first);
        if (value == values.end()) {
            // The closing '@' of an unknown name is kept as a possible opening one. With KEY set
            // to k, "a@b@KEY@c" first yields "a@b" and goes on at the second '@', which then opens
            // KEY, so the result is "a@bk" followed by "c".
            filled += text.substr(at, close - at);
            at = close;
            continue;
        }
        filled += text.substr(at, open - at);
        filled += value->second;
        at = close + 1;
    }
    filled += text.substr(at);
    return filled;
}

// A dumped string brings its own quotes and escapes, so a marker filled with it must stand
// unquoted in the template. dump throws on invalid UTF-8.
std::string json_text(std::string_view value) { return nlohmann::json(std::string(value)).dump(); }

std::string invoke_script(const std::string& key) {
    return fill(invoke_script_source(), {{"KEY", json_text(key)},
                                         {"LIMIT", std::to_string(kMaxCallArguments)},
                                         {"NAME_LIMIT", std::to_string(kMaxCommandName)},
                                         {"TOO_LARGE", json_text(kArgumentsTooLarge)},
                                         {"ARGUMENTS_HEADER", json_text(kArgumentsHeader)}});
}

// HANDLER goes in bare, without quotes. The relay is given the length of the invoke key, not the
// key itself.
std::string relay_script() {
    return fill(relay_script_source(), {{"HANDLER", std::string(kMessageHandlerName)},
                                        {"LIMIT", std::to_string(kMaxCallArguments)},
                                        {"KEY_LENGTH", std::to_string(kInvokeKeyLength)},
                                        {"NAME_LIMIT", std::to_string(kMaxCommandName)},
                                        {"ADDRESS_LIMIT", std::to_string(kMaxPageAddress)}});
}

void add_script(WebKitUserContentManager* content, const std::string& source, WebKitUserContentInjectedFrames frames,
                const char* world = nullptr) {
    // Without a world the script runs in the page's own one. The null lists set no limit on the
    // addresses it is injected into.
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                 world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                       nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference from here on.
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
