// The bare engine: one GTK window holding one WebKit web view, nothing else.
// The start-up benchmark measures the program against this baseline.
//
// Usage: bench-bare-window URL PROFILE_FOLDER
#include <webkit2/webkit2.h>

#include "bare_engine.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL PROFILE_FOLDER\n", argv[0]);
    return 2;
  }

  WebKitWebContext* context = bare_web_context(argv[2]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);

  gtk_main();
  g_object_unref(context);
  return 0;
}
