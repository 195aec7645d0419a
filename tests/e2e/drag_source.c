/* A window to drag from, for the drop tests: a button that offers the URI given as its only
 * argument as text/uri-list (as a file manager offers a file). */
#include <gtk/gtk.h>

static void on_drag_data_get(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info,
                             guint time, gpointer uri) {
    (void)widget;
    (void)context;
    (void)info;
    (void)time;
    gchar *uris[] = {uri, NULL};
    gtk_selection_data_set_uris(data, uris);
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) {
        g_printerr("usage: drag_source URI\n");
        return 2;
    }
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), 1300, 700);
    GtkWidget *button = gtk_button_new_with_label("drag me");
    GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}};
    gtk_drag_source_set(button, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY | GDK_ACTION_LINK);
    g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), argv[1]);
    gtk_container_add(GTK_CONTAINER(window), button);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
