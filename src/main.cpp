/*
 * Hands the GTK window system to run_shell, which never returns.
 */
#include "host/gtk/gtk_window_system.hpp"
#include "src/run_shell.hpp"

int main() { korvel_desktop::run_shell(korvel::host::gtk::make_window_system()); }
