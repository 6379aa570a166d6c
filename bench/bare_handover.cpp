// The bare engine's floor for handing a link to a running program: a
// GApplication on the session bus whose first start shows one GTK window
// with one WebKit web view, and whose later starts send their arguments to
// it (GLib's own command-line forwarding); the running one passes each
// argument to the page's `window.onLink`. Nothing else: no checks, no
// bridge, no access control.
//
// Usage: bench-bare-handover URL PROFILE_FOLDER [LINK...]
#include <webkit2/webkit2.h>

#include "bare_engine.hpp"

#include <cstdio>
#include <string>

namespace {

struct Bare {
  std::string url, profile;
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// A JavaScript string literal of the argument (links carry no quotes or
// backslashes here, but the floor should not break on one).
std::string literal(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    if (*c == '\n') { out += "\\n"; continue; }
    out += *c;
  }
  return out + "\"";
}

void on_activate(GApplication* app, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (bare->window) {
    gtk_window_present(GTK_WINDOW(bare->window));
    return;
  }
  bare->context = bare_web_context(bare->profile);
  bare->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(bare->window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(bare->window), 1024, 768);
  g_application_hold(app);
  g_signal_connect_swapped(bare->window, "destroy", G_CALLBACK(g_application_release), app);
  bare->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(bare->context));
  gtk_container_add(GTK_CONTAINER(bare->window), GTK_WIDGET(bare->view));
  webkit_web_view_load_uri(bare->view, bare->url.c_str());
  gtk_widget_show_all(bare->window);
}

int on_command_line(GApplication* app, GApplicationCommandLine* command_line, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  g_application_activate(app);
  for (int i = 1; i < argc; ++i) {
    std::string script = "window.onLink && window.onLink(" + literal(argv[i]) + ")";
    webkit_web_view_evaluate_javascript(bare->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  g_strfreev(argv);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s URL PROFILE_FOLDER [LINK...]\n", argv[0]);
    return 2;
  }
  Bare bare{argv[1], argv[2]};
  GApplication* app = G_APPLICATION(
      gtk_application_new("com.tarn.bench-bare-handover", G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &bare);
  g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), &bare);
  // The URL and profile are this start's own; only the links travel.
  argv[2] = argv[0];
  int status = g_application_run(app, argc - 2, argv + 2);
  g_object_unref(app);
  if (bare.context) g_object_unref(bare.context);
  return status;
}
