#include "host/gtk/exit_signals.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "host/gtk/callback_guard.hpp"

namespace korvel::host::gtk {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A UI thread waiting in a dialog (the port-in-use notice, the update offer) would hold
// the exit up for as long as nobody answers: the dialogs are answered as dismissed.
void dismiss_dialogs() {
    GList* windows = gtk_window_list_toplevels();
    g_list_foreach(windows, [](gpointer window, gpointer) { g_object_ref(window); }, nullptr);
    for (GList* item = windows; item; item = item->next) {
        if (GTK_IS_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
            gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
        }
    }
    g_list_free_full(windows, g_object_unref);
}

gboolean dispatch(gpointer self) noexcept {
    guard_callback("handling a termination signal failed", OnFailure::Reported, [self] {
        auto& on_signal = *static_cast<std::function<void()>*>(self);
        if (on_signal) on_signal();
        dismiss_dialogs();
    });
    // Kept: a second signal while the exit is under way changes nothing, it does not kill.
    return G_SOURCE_CONTINUE;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sources_[i] = g_unix_signal_add(kSignals[i], &dispatch, &on_signal_);
    }
}

ExitSignals::~ExitSignals() {
    for (auto source : sources_) {
        if (source) g_source_remove(source);
    }
}

}  // namespace korvel::host::gtk
