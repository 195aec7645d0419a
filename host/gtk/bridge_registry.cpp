/*
 * Tracks which web views carry the bridge and holds the requests that are deliberately left
 * unanswered. Held requests queue per view, oldest first, while held_total_ counts them across all
 * views; each path that adds or drops one must keep the two in step. A view's queue is emptied
 * when it commits a new page load or is removed.
 */
#include "host/gtk/bridge_registry.hpp"

#include <utility>

#include "host/gtk/callback_guard.hpp"

namespace korvel::host::gtk {

namespace {

constexpr std::size_t kMaxHeldPerView = 64;
constexpr std::size_t kMaxHeldTotal = 256;

}  // namespace

BridgeRegistry::BridgeRegistry(std::string invoke_key) : invoke_key_(std::move(invoke_key)) {}

void BridgeRegistry::add(WebKitWebView* web_view, const std::string& label, std::function<void(RawPageCall)> on_call) {
    auto [it, added] = views_.try_emplace(web_view);
    it->second.label = label;
    it->second.on_call = std::move(on_call);
    // Adding a known web view again replaces its label and callback but must not connect a second
    // handler.
    if (added) g_signal_connect(web_view, "load-changed", G_CALLBACK(&BridgeRegistry::on_load_changed), this);
}

void BridgeRegistry::remove(WebKitWebView* web_view) {
    auto it = views_.find(web_view);
    if (it == views_.end()) return;
    g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(&BridgeRegistry::on_load_changed), this);
    // The web view takes its requests with it: only our references are left to drop.
    held_total_ -= it->second.held.size();
    views_.erase(it);
}

BridgedView* BridgeRegistry::find(WebKitWebView* web_view) {
    auto it = views_.find(web_view);
    return it == views_.end() ? nullptr : &it->second;
}

void BridgeRegistry::end_oldest(BridgedView& view) {
    // Moved out before the pop so that the request stays referenced until it has been finished
    // with an error.
    GObjectPtr<WebKitURISchemeRequest> oldest = std::move(view.held.front());
    view.held.pop_front();
    --held_total_;
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "dropped"));
    webkit_uri_scheme_request_finish_error(oldest.get(), error.get());
}

void BridgeRegistry::hold_unanswered(BridgedView& view, WebKitURISchemeRequest* request) {
    // A view that holds 64 requests, or holds some when the total is 256, gives up its own oldest.
    // Only a view holding none takes from another, and then from the first in map order that holds
    // any, not the oldest overall.
    if (view.held.size() >= kMaxHeldPerView || (held_total_ >= kMaxHeldTotal && !view.held.empty())) {
        end_oldest(view);
    } else if (held_total_ >= kMaxHeldTotal) {
        for (auto& [web_view, other] : views_) {
            if (other.held.empty()) continue;
            end_oldest(other);
            break;
        }
    }
    g_object_ref(request);
    view.held.emplace_back(request);
    ++held_total_;
}

void BridgeRegistry::on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer self) noexcept {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    guard_callback("a page load could not be followed", OnFailure::Reported, [&] {
        auto* registry = static_cast<BridgeRegistry*>(self);
        BridgedView* view = registry->find(web_view);
        if (!view) return;
        // The page that made the held calls is gone; WebKit may have ended them already.
        while (!view->held.empty()) registry->end_oldest(*view);
        view->message_drop_reported = false;
        view->request_drop_reported = false;
    });
}

}  // namespace korvel::host::gtk
