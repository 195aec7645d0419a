#pragma once
// What the framework needs of a windowing toolkit. host/gtk/ implements it on GTK 3 and
// WebKitGTK; tests may supply their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/dialog.hpp"
#include "host/embedded_config.hpp"
#include "host/events.hpp"
#include "support/error.hpp"

namespace korvel::host {

// A page call as the toolkit's transport received it, before admission.
struct RawPageCall {
    std::string command;
    std::string body;           // the JSON arguments as sent
    bool body_is_json = true;   // false: the page sent raw bytes
    // The caller's address as the transport knows it: the Origin header on the request
    // channel, the page's address on the message channel.
    std::string caller_address;
    // Answers the page: ok with a JSON text, or failure with a (JSON string) text.
    std::function<void(bool ok, std::string payload)> respond;
};

// Callbacks a native window reports to the framework core, on the UI thread.
struct WindowCallbacks {
    // Returns true when the close may go ahead.
    std::function<bool()> on_close_requested;
    std::function<void(WindowEventKind)> on_event;
    std::function<void()> on_destroyed;
    std::function<void(RawPageCall)> on_page_call;
};

// What the framework's window queries answer, in logical pixels.
struct WindowFacts {
    int inner_x = 0, inner_y = 0, inner_width = 0, inner_height = 0;
    int outer_x = 0, outer_y = 0, outer_width = 0, outer_height = 0;
    double scale_factor = 1;
    std::string theme = "light";
    bool focused = false, fullscreen = false, maximized = false, minimized = false, visible = false,
         enabled = true, decorated = true, resizable = true, maximizable = true, minimizable = true,
         closable = true, always_on_top = false;
};

struct MonitorFacts {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    double scale_factor = 1;
};

struct RgbaImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    virtual bool is_webview_window() const = 0;
    // Hands the navigation to the web view; the load goes on by itself.
    virtual support::Result<void> navigate(const std::string& url) = 0;
    virtual support::Result<void> unminimize() = 0;
    virtual support::Result<void> set_focus() = 0;
    virtual void close() = 0;
    virtual std::string current_url() const = 0;
    virtual std::string title() const = 0;
    virtual WindowFacts facts() const { return {}; }
    virtual std::vector<MonitorFacts> monitors() const { return {}; }
    virtual std::optional<MonitorFacts> current_monitor() const { return std::nullopt; }
    virtual std::optional<MonitorFacts> primary_monitor() const { return std::nullopt; }
    virtual std::optional<MonitorFacts> monitor_at(int, int) const { return std::nullopt; }
    virtual std::pair<int, int> cursor_position() const { return {0, 0}; }
    virtual void toggle_maximize() {}
    virtual void toggle_devtools() {}
    // Runs script in the window's page (its top frame); the result is not awaited.
    virtual void evaluate_script(const std::string&) {}
};

// A watched file descriptor; the watch ends when this object is destroyed.
class FdWatch {
public:
    virtual ~FdWatch() = default;
};

struct PageScripts {
    std::string invoke_key;           // per-run random key the bridge script carries
    std::vector<std::string> extra;   // scripts added to every page (e.g. the dialog service's)
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Before any window: connects to the display; fails when there is none.
    virtual support::Result<void> init(const EmbeddedConfig& config, const PageScripts& scripts) = 0;
    virtual support::Result<std::shared_ptr<NativeWindow>> create_window(const WindowConfig& window,
                                                                        const EmbeddedConfig& config,
                                                                        WindowCallbacks callbacks) = 0;
    // Runs the loop on the calling thread; on_ready runs once inside it. Returns when quit().
    virtual void run(std::function<void()> on_ready) = 0;
    virtual void quit() = 0;
    // Set before run(): fn runs on the UI thread, inside the loop, each time the system asks
    // the program to end (a termination signal, the session ending), so that the exit goes
    // the way of a closed last window.
    virtual void on_exit_request(std::function<void()> fn) { (void)fn; }
    // Runs fn on the UI thread (from any thread, also the UI thread itself: then later).
    virtual void post(std::function<void()> fn) = 0;
    // UI thread only: shows the dialog and blocks the caller until it is answered.
    virtual DialogAnswer show_dialog(const DialogRequest& request) = 0;
    // UI thread only: shows the dialog without holding the loop or the other windows, and
    // calls on_answer once, on the UI thread, when it is answered or goes away.
    virtual void show_dialog_nonblocking(const DialogRequest& request, std::function<void(DialogAnswer)> on_answer) {
        on_answer(show_dialog(request));
    }
    virtual std::unique_ptr<FdWatch> watch_fd(int fd, std::function<void()> on_readable) = 0;
    // Decodes PNG, JPEG and the other formats the toolkit reads.
    virtual support::Result<RgbaImage> decode_image(const std::vector<std::uint8_t>&) {
        return support::fail("images cannot be decoded by this host");
    }
};

}  // namespace korvel::host
