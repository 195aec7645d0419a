/*
 * Drives windows, web views, dialogs and monitors through GTK 3 and WebKitGTK behind the host's
 * window interfaces. init must succeed first: it opens the display and builds the web context and
 * the bridge registry that create_window hands to its windows. Control then stays in run's main
 * loop, where GTK and WebKit signals reach static handlers that get their object back from the
 * user-data pointer and call the owner's callbacks inside guard_callback. Since those pointers are
 * raw, objects drop their sources and handlers before they go. A destroyed window stays usable as
 * an object, with its web view pointer null.
 */
#include "host/gtk/gtk_window_system.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "host/app_core.hpp"
#include "host/gtk/bridge_registry.hpp"
#include "host/gtk/callback_guard.hpp"
#include "host/gtk/exit_signals.hpp"
#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/message_channel.hpp"
#include "host/gtk/page_scripts.hpp"
#include "host/gtk/page_server.hpp"
#include "host/gtk/request_channel.hpp"
#include "host/gtk/ui_thread.hpp"
#include "net/url.hpp"
#include "platform/standard_error.hpp"
#include "support/fatal.hpp"

namespace korvel::host::gtk {

namespace {

// WebKit aborts the UI process when it cannot create its display (no EGL, no Mesa);
// turn that into the fatal start-up failure it is instead of a core dump or a hang. A signal
// handler may call only async-signal-safe functions, so this stop writes and exits itself.
void on_abort(int) {
    // Runs in signal context, so nothing here may allocate, lock or use stdio.
    platform::write_to_stderr("the web view could not start (WebKit aborted)\n");
    // _Exit skips atexit handlers and static destructors, which may not run in a signal handler.
    std::_Exit(support::kFatalExitCode);
}

// An XDG_DATA_HOME that is unset, empty or relative is passed over. With HOME set to /home/a the
// result is then /home/a/.local/share; an unset or empty HOME falls back to what GLib finds for
// the user.
std::filesystem::path data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : g_get_home_dir()) / ".local" / "share";
}

// Calls back on the loop for as long as the object lives. The source holds a raw pointer to it, so
// it must stay at one address and destroying it is what ends the watch.
class GtkFdWatch final : public FdWatch {
public:
    GtkFdWatch(int fd, std::function<void()> on_readable) : callback_(std::move(on_readable)) {
        // Hang-up and error wake the callback too, so it also learns of a closed peer and must not
        // assume there are bytes to read.
        source_ = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &GtkFdWatch::dispatch, this);
    }
    ~GtkFdWatch() override {
        if (source_) g_source_remove(source_);
    }

private:
    static gboolean dispatch(gint, GIOCondition, gpointer self) noexcept {
        guard_callback("a watched descriptor could not be handled", OnFailure::Reported,
                       [self] { static_cast<GtkFdWatch*>(self)->callback_(); });
        // The source stays installed even after a callback that threw. Polling is level-triggered:
        // while unread data remains, the callback runs again on the next turn of the loop.
        return G_SOURCE_CONTINUE;
    }
    std::function<void()> callback_;
    guint source_ = 0;
};

// One top-level window with one web view in it. After GTK has destroyed the window, window_ still
// holds a reference to the dead widget, while web_view_ is null.
class GtkNativeWindow final : public NativeWindow {
public:
    GtkNativeWindow(WindowCallbacks callbacks, BridgeRegistry& bridge)
        : callbacks_(std::move(callbacks)), bridge_(bridge) {}
    ~GtkNativeWindow() override {
        if (window_) {
            // Handlers go first: otherwise the destroy below would run on_destroy and call the
            // owner back from inside this destructor.
            g_signal_handlers_disconnect_by_data(window_.get(), this);
            gtk_widget_destroy(GTK_WIDGET(window_.get()));
        }
    }

    // Builds the window in a fixed order: window properties, then content manager and web view,
    // then handlers and bridge, and the page load last, so the page's first calls and navigations
    // already find their handlers.
    support::Result<void> create(const WindowConfig& config, const EmbeddedConfig& app, WebKitWebContext* context,
                                 const PageScripts& scripts) {
        // The window's own reference, taken from GTK's floating one; dropped after it is destroyed.
        window_.reset(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
        gtk_window_set_title(window_.get(), config.title.c_str());
        gtk_window_set_default_size(window_.get(), static_cast<int>(config.width), static_cast<int>(config.height));
        gtk_window_set_resizable(window_.get(), config.resizable);
        gtk_window_set_decorated(window_.get(), config.decorations);
        gtk_window_set_skip_taskbar_hint(window_.get(), config.skip_taskbar);
        gtk_window_set_keep_above(window_.get(), config.always_on_top);
        gtk_window_set_deletable(window_.get(), config.closable);
        gtk_window_set_accept_focus(window_.get(), true);
        gtk_window_set_focus_on_map(window_.get(), config.focus);
        // GTK reads only the hint fields whose mask bit is set. With min_width 400 and nothing
        // else, the hints are a 400 by 0 minimum and no maximum; a maximum given for one side only
        // leaves the other at G_MAXSHORT, 32767.
        if (config.min_width || config.min_height || config.max_width || config.max_height) {
            GdkGeometry hints{};
            int mask = 0;
            if (config.min_width || config.min_height) {
                hints.min_width = static_cast<int>(config.min_width.value_or(0));
                hints.min_height = static_cast<int>(config.min_height.value_or(0));
                mask |= GDK_HINT_MIN_SIZE;
            }
            if (config.max_width || config.max_height) {
                hints.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
                hints.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
                mask |= GDK_HINT_MAX_SIZE;
            }
            gtk_window_set_geometry_hints(window_.get(), nullptr, &hints, static_cast<GdkWindowHints>(mask));
        }
        // The pixbuf is told to read four bytes per pixel, so the buffer must have exactly that
        // size: a 32 by 32 icon needs 4096 bytes. An icon of another size is skipped and the
        // window keeps the default one.
        if (app.default_window_icon && app.default_window_icon->rgba.size() ==
                                           std::size_t(app.default_window_icon->width) * app.default_window_icon->height * 4) {
            const auto& icon = *app.default_window_icon;
            // gdk_pixbuf_new_from_data does not copy and is given no destroy function, so the
            // pixels in app must outlive the pixbuf, to which the window takes a reference of its
            // own.
            GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                                  static_cast<int>(icon.width * 4), nullptr, nullptr));
            gtk_window_set_icon(window_.get(), pixbuf.get());
        }

        // The web view takes its own reference to the manager, so this one may end with the
        // function. The scripts are installed before any page can load.
        GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
        install_page_scripts(content.get(), scripts, config.bridge);
        // Context and content manager can be set only at construction, hence g_object_new with
        // properties. The new view's reference is floating until gtk_container_add below takes it,
        // so web_view_ itself owns nothing.
        web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                 content.get(), nullptr));
        WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
#ifdef KORVEL_DEBUG_BUILD
        // An explicit devtools setting wins in both builds; only the default differs, on here and
        // off in the other branch. toggle_devtools reads this setting back.
        webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(true));
#else
        webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
#endif
        webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
        webkit_settings_set_javascript_can_access_clipboard(settings, false);
        gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(web_view_));

        // delete-event is the request to close, which on_delete may refuse; destroy is the fact,
        // which nothing can stop any more.
        g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&GtkNativeWindow::on_delete), this);
        g_signal_connect(window_.get(), "destroy", G_CALLBACK(&GtkNativeWindow::on_destroy), this);
        g_signal_connect(window_.get(), "focus-in-event", G_CALLBACK(&GtkNativeWindow::on_focus_in), this);
        g_signal_connect(window_.get(), "focus-out-event", G_CALLBACK(&GtkNativeWindow::on_focus_out), this);
        // The dialog service owns alert/confirm; WebKit's own script dialogs never show.
        g_signal_connect(web_view_, "script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer) -> gboolean {
                             return TRUE;
                         }),
                         nullptr);
        // These two work as a pair: the first records the addresses a drag carries, the second
        // compares navigations with that record.
        g_signal_connect(web_view_, "drag-data-received", G_CALLBACK(&GtkNativeWindow::on_drag_data_received), this);
        g_signal_connect(web_view_, "decide-policy", G_CALLBACK(&GtkNativeWindow::on_decide_policy), this);
        // The bridge must know the view before the load below starts, since this is what ties
        // calls from its page to the label and to on_page_call.
        bridge_.add(web_view_, config.label, callbacks_.on_page_call);
        connect_message_channel(content.get(), web_view_, bridge_);

#ifdef KORVEL_BENCH_TRACE
        // Benchmark builds only: when each load finishes, on the wall clock.
        g_signal_connect(web_view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                             if (event != WEBKIT_LOAD_FINISHED) return;
                             struct timespec now;
                             clock_gettime(CLOCK_REALTIME, &now);
                             std::fprintf(stderr, "korvel-bench: load-finished %lld.%09ld %s\n", (long long)now.tv_sec,
                                          now.tv_nsec, webkit_web_view_get_uri(view));
                         }),
                         nullptr);
#endif
        // Asked for before the window is shown, so that it opens maximized instead of growing
        // after it appears.
        if (config.maximized) gtk_window_maximize(window_.get());
        std::string start = resolve_start_url(config.url);
        // The load does not wait for the window to be shown: a window configured as invisible
        // loads its page all the same.
        webkit_web_view_load_uri(web_view_, start.c_str());
        if (config.visible) gtk_widget_show_all(GTK_WIDGET(window_.get()));
        if (config.visible && config.focus) gtk_window_present(window_.get());
        return {};
    }

    // Turns false once on_destroy has cleared the pointer, even though the object may still be
    // held.
    bool is_webview_window() const override { return web_view_ != nullptr; }

    // Success means only that the load was asked for. WebKit loads asynchronously, and the
    // navigation still passes through on_decide_policy.
    support::Result<void> navigate(const std::string& url) override {
        if (!web_view_) return support::fail("the window has no web view");
        webkit_web_view_load_uri(web_view_, url.c_str());
        return {};
    }
    support::Result<void> unminimize() override {
        if (!window_) return support::fail("the window is gone");
        gtk_window_deiconify(window_.get());
        return {};
    }
    support::Result<void> set_focus() override {
        if (!window_) return support::fail("the window is gone");
        // GDK_CURRENT_TIME carries no user event's time, so a window manager that prevents focus
        // stealing may mark the window as wanting attention instead of raising it.
        gtk_window_present_with_time(window_.get(), GDK_CURRENT_TIME);
        return {};
    }
    // Takes the same path as the close box: a delete-event, which on_close_requested can turn
    // down. The caller must not take the window as gone on return.
    void close() override {
        if (window_) gtk_window_close(window_.get());
    }
    std::string current_url() const override {
        const char* uri = web_view_ ? webkit_web_view_get_uri(web_view_) : nullptr;
        return uri ? uri : "";
    }
    std::string title() const override {
        const char* t = window_ ? gtk_window_get_title(window_.get()) : nullptr;
        return t ? t : "";
    }

    // Fills in what GTK knows without a realized window first, then replaces the estimates with
    // the window system's own figures.
    WindowFacts facts() const override {
        WindowFacts f;
        if (!window_) return f;
        gtk_window_get_position(window_.get(), &f.outer_x, &f.outer_y);
        gtk_window_get_size(window_.get(), &f.inner_width, &f.inner_height);
        // Without a GdkWindow there is no frame to measure, so outer and inner rectangles start
        // out the same.
        f.outer_width = f.inner_width;
        f.outer_height = f.inner_height;
        f.inner_x = f.outer_x;
        f.inner_y = f.outer_y;
        // Present only once the window is realized. The frame extents include the window manager's
        // decorations: with a 30 pixel title bar over an 800 by 600 window, outer_height becomes
        // 630 and inner_y lies 30 below outer_y. The minimized, fullscreen and always_on_top flags
        // come only from here and otherwise keep their defaults.
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()))) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            f.outer_x = frame.x;
            f.outer_y = frame.y;
            f.outer_width = frame.width;
            f.outer_height = frame.height;
            gdk_window_get_origin(gdk, &f.inner_x, &f.inner_y);
            auto state = gdk_window_get_state(gdk);
            f.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
            f.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
            f.always_on_top = state & GDK_WINDOW_STATE_ABOVE;
        }
        f.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()));
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        f.theme = dark ? "dark" : "light";
        f.focused = gtk_window_is_active(window_.get());
        f.maximized = gtk_window_is_maximized(window_.get());
        f.visible = gtk_widget_get_visible(GTK_WIDGET(window_.get()));
        f.enabled = gtk_widget_get_sensitive(GTK_WIDGET(window_.get()));
        f.decorated = gtk_window_get_decorated(window_.get());
        f.resizable = gtk_window_get_resizable(window_.get());
        // GTK 3 has no separate switch for maximizing, so the answer follows resizable.
        f.maximizable = f.resizable;
        f.closable = gtk_window_get_deletable(window_.get());
        return f;
    }
    std::vector<MonitorFacts> monitors() const override {
        std::vector<MonitorFacts> all;
        GdkDisplay* display = gdk_display_get_default();
        // Without a display the condition fails at once and the list comes back empty.
        for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
            all.push_back(describe(gdk_display_get_monitor(display, i)));
        }
        return all;
    }
    // Empty until the window is realized, because the monitor is found through its GdkWindow.
    std::optional<MonitorFacts> current_monitor() const override {
        GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_.get())) : nullptr;
        GdkDisplay* display = gdk_display_get_default();
        if (!gdk || !display) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
        return monitor ? std::optional(describe(monitor)) : std::nullopt;
    }
    std::optional<MonitorFacts> primary_monitor() const override {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        // Some displays name no primary monitor, as is usual under Wayland; the first in the list
        // then stands in. With no monitors at all the result is empty.
        if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        return monitor ? std::optional(describe(monitor)) : std::nullopt;
    }
    std::optional<MonitorFacts> monitor_at(int x, int y) const override {
        GdkDisplay* display = gdk_display_get_default();
        // For a point outside the monitors GDK picks a nearby one, so a result does not prove that
        // the point lies on that monitor.
        GdkMonitor* monitor = display ? gdk_display_get_monitor_at_point(display, x, y) : nullptr;
        return monitor ? std::optional(describe(monitor)) : std::nullopt;
    }
    std::pair<int, int> cursor_position() const override {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        // Without a display, seat or pointer the answer is 0, 0, which a caller cannot tell from
        // the real corner.
        int x = 0, y = 0;
        if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
        return {x, y};
    }
    void toggle_maximize() override {
        if (!window_) return;
        if (gtk_window_is_maximized(window_.get())) {
            gtk_window_unmaximize(window_.get());
        } else {
            gtk_window_maximize(window_.get());
        }
    }
    void toggle_devtools() override {
        if (!web_view_) return;
        // Only where developer tools are enabled at all (debug builds).
        if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web_view_))) return;
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(web_view_);
        if (webkit_web_inspector_get_attached_height(inspector) > 0 || webkit_web_inspector_is_attached(inspector)) {
            webkit_web_inspector_close(inspector);
        } else {
            webkit_web_inspector_show(inspector);
        }
    }
    void evaluate_script(const std::string& script) override {
        if (web_view_) {
            // Fire and forget: with no completion callback, the script's result and its errors are
            // both dropped. The null world name means the page's own script world, so the script
            // sees the page's globals.
            webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    }

    WindowCallbacks& callbacks() { return callbacks_; }

private:
    // Position and size are in GDK's logical pixels, with the scale reported beside them: 1920 by
    // 1080 at scale 2 covers 3840 by 2160 device pixels. The name is the model, or empty when GDK
    // knows none.
    static MonitorFacts describe(GdkMonitor* monitor) {
        MonitorFacts m;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        m.x = area.x;
        m.y = area.y;
        m.width = area.width;
        m.height = area.height;
        m.scale_factor = gdk_monitor_get_scale_factor(monitor);
        const char* model = gdk_monitor_get_model(monitor);
        m.name = model ? model : "";
        return m;
    }

    // A URL with a scheme and "://" passes unchanged; anything else is a path under the content
    // host. "index.html" and "/index.html" both give the path "/index.html", and an empty string
    // gives "/".
    static std::string resolve_start_url(const std::string& url) {
        if (url.find("://") != std::string::npos) return url;
        std::string path = url.empty() || url[0] != '/' ? "/" + url : url;
        return std::string(kContentScheme) + "://" + kContentHost + path;
    }

    // Without an on_close_requested callback the window may close. The callback decides on the
    // spot, since GTK waits for the return value.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
        auto* window = static_cast<GtkNativeWindow*>(self);
        bool allowed = true;
        guard_callback("a close request could not be handled", OnFailure::EndsProcess, [&] {
            if (window->callbacks_.on_close_requested) allowed = window->callbacks_.on_close_requested();
        });
        // The sense is inverted for GTK: FALSE lets its default handler destroy the window, TRUE
        // says the event is dealt with and keeps the window.
        return allowed ? FALSE : TRUE;
    }
    // Runs however the window was destroyed, except from our own destructor, which disconnects it
    // beforehand.
    static void on_destroy(GtkWidget*, gpointer self) noexcept {
        auto* window = static_cast<GtkNativeWindow*>(self);
        // Keeps focus and close events raised during the teardown from reaching the owner.
        g_signal_handlers_disconnect_by_data(window->window_.get(), window);
        // Must come before the pointer is cleared, as the registry entry is found by it.
        window->bridge_.remove(window->web_view_);
        window->web_view_ = nullptr;
        guard_callback("a closed window could not be handled", OnFailure::EndsProcess, [window] {
            // Copied to the stack because the owner may drop its last reference to this window
            // inside the call, which would destroy callbacks_ while its function is still running.
            // Nothing may touch window after the call.
            auto callback = window->callbacks_.on_destroyed;
            if (callback) callback();
        });
    }
    // A drop that the page does not take makes WebKit load what was dropped, as a navigation
    // that looks like any other; the window never leaves its page for that. A dropped file is
    // a file: address, which this window never loads; a dropped link is known by the address
    // the drag carried (WebKit asks for the drag's data before it acts on the drop).
    static std::string comparable_address(std::string_view text) {
        // Only the first line counts. Recorded and navigated addresses both pass through here, so
        // spellings that href() makes equal match each other; text that does not parse is compared
        // as it stands.
        auto end = text.find_first_of("\r\n");
        text = text.substr(0, end);
        auto url = net::Url::parse(text);
        return url ? url->href() : std::string(text);
    }
    static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                                      guint, gpointer self) noexcept {
        guard_callback("a drag could not be recorded", OnFailure::Reported,
                       [&] { static_cast<GtkNativeWindow*>(self)->record_drag(context, data); });
    }
    void record_drag(GdkDragContext* context, GtkSelectionData* data) {
        // WebKit asks for each of the drag's types in turn: keep what all of them carried.
        if (context != drag_context_) dragged_addresses_.clear();
        drag_context_ = context;  // compared only, never used
        if (!data) return;
        // Once 64 addresses are held, further ones are dropped until a drag with another context
        // clears the list.
        auto keep = [this](std::string_view text) {
            // The drag comes from another program: a bounded record.
            if (dragged_addresses_.size() < 64) dragged_addresses_.push_back(comparable_address(text));
        };
        // Both getters return null when the data is not of their kind, and otherwise memory that
        // is ours to free. Reading the text as well catches a link that was dragged as plain text.
        if (GStrvPtr uris{gtk_selection_data_get_uris(data)}) {
            for (gchar** uri = uris.get(); *uri; ++uri) keep(*uri);
        }
        if (GCharPtr text{reinterpret_cast<gchar*>(gtk_selection_data_get_text(data))}) keep(text.get());
    }
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) noexcept {
        // New-window and response decisions are left to WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        gboolean taken = FALSE;
        // keep_page may throw before it has settled the decision; the code after this block then
        // refuses the navigation instead of letting it through.
        if (guard_callback("a navigation could not be decided", OnFailure::Reported,
                           [&] { taken = static_cast<GtkNativeWindow*>(self)->keep_page(decision); })) {
            return taken;
        }
        // Undecided, the window stays where it is.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Ignores a navigation the window never makes; FALSE leaves it to WebKit.
    gboolean keep_page(WebKitPolicyDecision* decision) {
        // A navigation is refused for one of two reasons: it matches a recorded drag address and
        // has the type a drop has, or it goes to a file: address, whatever caused it.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string address = uri ? comparable_address(uri) : std::string();
        auto& dragged = dragged_addresses_;
        auto it = std::find(dragged.begin(), dragged.end(), address);
        // WebKit reports a drop as OTHER. A click on a link to the very address that was just
        // dragged has another type and goes through.
        bool from_drop = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
                         it != dragged.end();
        if (!from_drop && !address.starts_with("file:")) return FALSE;
        // Uses up one record, so that a single drag does not go on blocking its address for good.
        if (it != dragged.end()) dragged.erase(it);
        // TRUE tells WebKit that the decision has been made here, so the ignore has to go with it;
        // returning TRUE alone would leave the navigation pending.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkNativeWindow*>(self)->emit(WindowEventKind::Focused);
        // FALSE passes the event on, so GTK still does its own focus handling.
        return FALSE;
    }
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
        static_cast<GtkNativeWindow*>(self)->emit(WindowEventKind::Unfocused);
        return FALSE;
    }
    // The focus handlers are called straight from C, so the guard has to sit here to keep an
    // owner's exception out of GTK.
    void emit(WindowEventKind kind) noexcept {
        guard_callback("a window event could not be handled", OnFailure::EndsProcess, [&] {
            if (callbacks_.on_event) callbacks_.on_event(kind);
        });
    }

    WindowCallbacks callbacks_;
    // Owned by the window system and shared by its windows; it must outlive them.
    BridgeRegistry& bridge_;
    std::vector<std::string> dragged_addresses_;  // of the last drag over the web view
    const GdkDragContext* drag_context_ = nullptr;
    // Our own reference: it keeps the pointer valid after GTK destroys the window, so the null
    // checks on it fail only before create.
    GObjectPtr<GtkWindow> window_;
    // Borrowed from the window, which holds the view as its child; on_destroy clears it before the
    // view goes.
    WebKitWebView* web_view_ = nullptr;
};

// Owns what the windows share: the web context, the bridge registry and the page scripts. The
// windows themselves belong to whoever holds the pointers from create_window.
class GtkWindowSystem final : public WindowSystem {
public:
    ~GtkWindowSystem() override = default;

    // Must succeed before create_window, which dereferences the registry made here. Only a display
    // that cannot be opened makes it fail.
    support::Result<void> init(const EmbeddedConfig& config, const PageScripts& scripts) override {
        // The windows' WM_CLASS and Wayland app id: the installed desktop entry and icon
        // are named after the identifier, and the desktop matches windows to them by it.
        g_set_prgname(config.settings.identifier.c_str());
        if (!gtk_init_check(nullptr, nullptr)) {
            return support::fail("cannot open the display: the web view needs a running X11 or Wayland session");
        }
        // GDK's default class is the program name with its first letter in upper case, so an
        // identifier that starts in lower case would not match its desktop entry. Set again here,
        // after GTK's start-up, to the exact text.
        gdk_set_program_class(config.settings.identifier.c_str());
        std::signal(SIGABRT, on_abort);
        // A copy, because later windows need the scripts after the caller's argument may be gone.
        scripts_ = scripts;
        auto base = data_home() / config.settings.identifier;
        std::error_code ec;
        // The error_code overload keeps a failure from throwing; start-up goes on with the same
        // path.
        std::filesystem::create_directories(base, ec);
        auto base_text = base.string();
        // Page storage and cache go under the identifier, so programs with different identifiers
        // do not share them. The context keeps its own reference to the manager.
        GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
            "base-data-directory", base_text.c_str(), "base-cache-directory", base_text.c_str(), nullptr));
        context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
        auto cookies = (base / "cookies.sqlite").string();
        // Without this WebKitGTK keeps cookies in memory only, and they would be lost when the
        // program ends.
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        // Made before the request channel, which takes it by reference.
        bridge_ = std::make_unique<BridgeRegistry>(scripts_.invoke_key);
        register_page_server(context_.get(), config);
        register_request_channel(context_.get(), *bridge_);
        return {};
    }

    support::Result<std::shared_ptr<NativeWindow>> create_window(const WindowConfig& window, const EmbeddedConfig& config,
                                                                 WindowCallbacks callbacks) override {
        // The window must have its final address before create runs, since create hands that
        // address to the signal handlers.
        auto native = std::make_shared<GtkNativeWindow>(std::move(callbacks), *bridge_);
        if (auto result = native->create(window, config, context_.get(), scripts_); !result) {
            return std::unexpected(result.error());
        }
        return native;
    }

    void run(std::function<void()> on_ready) override {
        // Queued before the loop starts, so on_ready runs inside gtk_main, where it may open
        // windows or quit.
        post_to_ui(std::move(on_ready));
        gtk_main();
    }

    // Valid only while run is in gtk_main. A show_dialog still waiting in its nested loop delays
    // the return of run until that dialog is answered.
    void quit() override { gtk_main_quit(); }

    // Until this is called the termination signals keep their usual effect. A second call installs
    // the new handler before the old one is removed, so there is no gap between them.
    void on_exit_request(std::function<void()> fn) override { exit_signals_ = std::make_unique<ExitSignals>(std::move(fn)); }

    void post(std::function<void()> fn) override { post_to_ui(std::move(fn)); }

    DialogAnswer show_dialog(const DialogRequest& request) override {
        GtkWidget* dialog = message_dialog(request, GTK_DIALOG_MODAL);
        // Blocks the caller in a nested loop, in which timers, posted work and page calls still
        // run; state may have changed by the time it returns.
        int response = gtk_dialog_run(GTK_DIALOG(dialog));
        // gtk_dialog_run only hides or leaves the dialog when it ends, so it has to be destroyed
        // here.
        gtk_widget_destroy(dialog);
        return answer_of(request, response);
    }

    void show_dialog_nonblocking(const DialogRequest& request, std::function<void(DialogAnswer)> on_answer) override {
        // No modal grab and no nested loop: every other window keeps taking input.
        GtkWidget* dialog = message_dialog(request, static_cast<GtkDialogFlags>(0));
        // What outlives this call: a copy of the request, since the caller's may be gone by the
        // time of the answer, and the callback still owed one.
        struct Pending {
            DialogRequest request;
            std::function<void(DialogAnswer)> on_answer;
        };
        // A dialog whose answer is lost would leave its caller waiting for good.
        auto on_response = +[](GtkDialog* self, gint response, gpointer data) noexcept {
            guard_callback("a dialog's answer could not be given", OnFailure::EndsProcess, [&] {
                auto* pending = static_cast<Pending*>(data);
                // Taking the callback out marks the answer as given: on_gone then finds it empty,
                // and the caller hears exactly once.
                auto answer = std::exchange(pending->on_answer, nullptr);
                DialogAnswer accepted = answer_of(pending->request, response);
                // The answer is worked out and the dialog destroyed before the caller runs, so a
                // callback that opens another dialog does not find this one still up.
                gtk_widget_destroy(GTK_WIDGET(self));
                if (answer) answer(accepted);
            });
        };
        // Destroyed without a response (the loop ends first): the dialog was not accepted.
        auto on_gone = +[](gpointer data, GClosure*) noexcept {
            auto* pending = static_cast<Pending*>(data);
            guard_callback("a dialog's answer could not be given", OnFailure::EndsProcess, [pending] {
                if (pending->on_answer) pending->on_answer(false);
            });
            // The only place that frees Pending, reached both after a response and without one.
            delete pending;
        };
        // The signal connection owns Pending from here on; GLib calls on_gone when it releases the
        // connection's closure, which destroying the dialog brings about.
        g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Pending{request, std::move(on_answer)},
                              on_gone, static_cast<GConnectFlags>(0));
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
    }

    std::unique_ptr<FdWatch> watch_fd(int fd, std::function<void()> on_readable) override {
        return std::make_unique<GtkFdWatch>(fd, std::move(on_readable));
    }

    support::Result<RgbaImage> decode_image(const std::vector<std::uint8_t>& bytes) override {
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
        GError* error = nullptr;
        // Closing is tried only after a good write, so at most one of the two sets error. The
        // close matters too: it is where truncated data shows up.
        if (!gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error) ||
            !gdk_pixbuf_loader_close(loader.get(), &error)) {
            return support::fail(support::ErrorKind::InvalidInput,
                                 error_text(GErrorPtr(error), "the image cannot be decoded"));
        }
        // Borrowed from the loader. The call below makes a new pixbuf that is ours, with four
        // channels even for an image without alpha; FALSE means that no colour is turned
        // transparent.
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        GObjectPtr<GdkPixbuf> rgba(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
        RgbaImage image;
        image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba.get()));
        image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba.get()));
        int stride = gdk_pixbuf_get_rowstride(rgba.get());
        const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
        // Rows may be padded in the pixbuf, while RgbaImage is packed, so each row is copied
        // without its padding. A 3 by 2 image takes 12 bytes from each of two rows, 24 in all,
        // whatever the stride.
        for (std::uint32_t y = 0; y < image.height; ++y) {
            image.rgba.insert(image.rgba.end(), pixels + y * stride, pixels + y * stride + image.width * 4);
        }
        return image;
    }

private:
    static GtkWidget* message_dialog(const DialogRequest& request, GtkDialogFlags flags) {
        GtkMessageType type = request.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                              : request.kind == DialogKind::Error ? GTK_MESSAGE_ERROR
                                                                  : GTK_MESSAGE_INFO;
        // Both labels are needed for a two-button dialog; with only one of them, it is not shown
        // and the dialog has a plain OK button.
        bool two = request.accept_label && request.reject_label;
        // The message goes in as an argument to "%s", so a percent sign in it stays text and is
        // not read as a format.
        GtkWidget* dialog = gtk_message_dialog_new(nullptr, flags, type, two ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
                                                   request.message.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        if (two) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), request.reject_label->c_str(), GTK_RESPONSE_REJECT);
            gtk_dialog_add_button(GTK_DIALOG(dialog), request.accept_label->c_str(), GTK_RESPONSE_ACCEPT);
            // Makes Enter accept.
            gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
        }
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        return dialog;
    }

    // Escape and the close box give GTK_RESPONSE_DELETE_EVENT: not accepted.
    static DialogAnswer answer_of(const DialogRequest& request, int response) {
        // Must be the same test as in message_dialog, because it decides which response can mean
        // yes: ACCEPT with two buttons, OK with one. Any other response counts as not accepted.
        bool two = request.accept_label && request.reject_label;
        return two ? response == GTK_RESPONSE_ACCEPT : response == GTK_RESPONSE_OK;
    }

    // Before the context: the context's scheme handler and the web views point at it.
    std::unique_ptr<BridgeRegistry> bridge_;
    GObjectPtr<WebKitWebContext> context_;
    PageScripts scripts_;
    // Null until on_exit_request. Declared last and so destroyed first, which removes the signal
    // sources before the context and the registry go.
    std::unique_ptr<ExitSignals> exit_signals_;
};

}  // namespace

std::unique_ptr<WindowSystem> make_window_system() { return std::make_unique<GtkWindowSystem>(); }

}  // namespace korvel::host::gtk
