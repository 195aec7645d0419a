#pragma once
// Passing work to the GTK main loop from any thread.

#include <functional>

namespace korvel::host::gtk {

// Runs fn on the UI thread's main loop, later, even when called on the UI thread. An
// exception out of fn is a fatal error of the UI thread.
void post_to_ui(std::function<void()> fn);

// Runs fn at once when called on the UI thread, else as post_to_ui does; an exception out
// of fn is as fatal. An answer given while the UI thread handles a page call then goes out
// without waiting for another turn of the loop.
void run_on_ui(std::function<void()> fn);

}  // namespace korvel::host::gtk
