#pragma once
// Handle of a web-view window. Copyable; requests made off the UI thread are passed to it.

#include <memory>
#include <string>

#include "support/error.hpp"

namespace korvel::net {
class Url;
}

namespace korvel::host {

class AppCore;
class NativeWindow;
class HostApp;

class HostWindow {
public:
    HostWindow() = default;
    HostWindow(std::shared_ptr<AppCore> app, std::string label, std::shared_ptr<NativeWindow> native);

    const std::string& label() const { return label_; }
    bool valid() const { return static_cast<bool>(native_); }
    bool is_webview_window() const;

    // Hands the navigation to the web view (at once on the UI thread, else posted to it).
    support::Result<void> go_to_url(const net::Url& url);
    // Un-minimise, then ask for the keyboard focus; failures are ignored.
    void raise_window();
    // The application this window belongs to.
    HostApp app() const;

    NativeWindow* native() const { return native_.get(); }

private:
    std::shared_ptr<AppCore> app_;
    std::string label_;
    std::shared_ptr<NativeWindow> native_;
};

}  // namespace korvel::host
