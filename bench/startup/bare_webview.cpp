// bare_webview PAGE: one maximized window, one web view, PAGE served from a custom scheme;
// prints the wall-clock time of the first finished load, as the shell's benchmark build does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {
// The stream made in serve reads these bytes in place, so the string must stay unchanged once main
// has filled it and the main loop runs.
std::string g_page;

void serve(WebKitURISchemeRequest* request, gpointer) {
    // No copy is made and no free function is given, since g_page outlives the stream.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_page.size()), "text/html");
    // The request holds its own reference to the stream, so only the one taken at creation is
    // dropped here.
    g_object_unref(stream);
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    // The signal also fires for the earlier stages of a load, such as its start and commit.
    if (event != WEBKIT_LOAD_FINISHED) return;
    timespec now;
    // The real-time clock, unlike a per-process timer, can be compared with a start time noted by
    // another process.
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are padded to nine digits, so 5 ns after second 12 prints as 12.000000005.
    std::fprintf(stderr, "korvel-bench: load-finished %lld.%09ld bare\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    g_page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    // The scheme must be known to the context before the view asks for a bare: address.
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    // The web context can only be set while the view is being constructed, hence g_object_new with
    // the property.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_window_maximize(GTK_WINDOW(window));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
