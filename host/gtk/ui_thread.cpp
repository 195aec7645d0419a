#include "host/gtk/ui_thread.hpp"

#include <glib.h>

#include "host/gtk/callback_guard.hpp"

namespace korvel::host::gtk {

namespace {

void run_guarded(const std::function<void()>& fn) noexcept {
    guard_callback("the UI thread cannot go on", OnFailure::EndsProcess, fn);
}

gboolean run_posted(gpointer data) {
    run_guarded(*static_cast<std::function<void()>*>(data));
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_ui(std::function<void()> fn) {
    // g_idle_add_full is safe from any thread and always defers.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

void run_on_ui(std::function<void()> fn) {
    // The UI thread is the one that owns the default main context while the loop runs.
    if (g_main_context_is_owner(g_main_context_default())) {
        run_guarded(fn);
        return;
    }
    post_to_ui(std::move(fn));
}

}  // namespace korvel::host::gtk
