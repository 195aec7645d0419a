#pragma once
// The web views that carry the command bridge, and what its two channels keep for each.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "host/gtk/gobject_ptr.hpp"
#include "host/window_system.hpp"

namespace korvel::host::gtk {

struct BridgedView {
    std::string label;                        // of the window whose calls these are
    std::function<void(RawPageCall)> on_call;
    // A dropped call is reported once per page load and channel: a page can send as often as it likes.
    bool message_drop_reported = false;
    bool request_drop_reported = false;
    std::deque<GObjectPtr<WebKitURISchemeRequest>> held;  // wrong-key requests, oldest first
};

// Owned by the window system, handed to both channels; used on the UI thread only.
class BridgeRegistry {
public:
    explicit BridgeRegistry(std::string invoke_key);
    BridgeRegistry(const BridgeRegistry&) = delete;
    BridgeRegistry& operator=(const BridgeRegistry&) = delete;

    // The per-run key every call must carry.
    const std::string& invoke_key() const { return invoke_key_; }

    // Calls made from this web view are reported as calls of the window with this label.
    void add(WebKitWebView* web_view, const std::string& label, std::function<void(RawPageCall)> on_call);
    // The web view is going away and takes its held requests with it.
    void remove(WebKitWebView* web_view);
    // nullptr for a web view that carries no bridge (or no longer).
    BridgedView* find(WebKitWebView* web_view);

    // Calls with a wrong key get no answer. WebKit keeps an unfinished request with its body
    // until it is finished or its page goes away, whether we reference it or not: so only so
    // many are held unanswered, and past that the oldest is ended as a failed load (still no
    // answer of the bridge: the page sees the load fail, as for an unreachable address).
    void hold_unanswered(BridgedView& view, WebKitURISchemeRequest* request);

private:
    static void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self) noexcept;
    void end_oldest(BridgedView& view);

    std::string invoke_key_;
    std::map<WebKitWebView*, BridgedView> views_;
    std::size_t held_total_ = 0;
};

}  // namespace korvel::host::gtk
