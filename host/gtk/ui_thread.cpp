#include "host/gtk/ui_thread.hpp"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "support/fatal.hpp"

namespace korvel::host::gtk {

namespace {

gboolean run_posted(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(support::kFatalExitCode);
    } catch (...) {
        std::_Exit(support::kFatalExitCode);
    }
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_ui(std::function<void()> fn) {
    // g_idle_add_full is safe from any thread and always defers.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

}  // namespace korvel::host::gtk
