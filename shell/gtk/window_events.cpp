// A GTK window's own events, in physical pixels, for its event handler.
#include <gtk/gtk.h>

#include <cmath>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/theme_watch.hpp"

namespace halvo::shell::gtk {

// Turns a GTK window's signals into WindowEvents and hands them to the window's handler through
// report. connect_window_events attaches the callbacks, each with its own weak pointer that is
// locked for the length of a call, so an event after the record is gone does nothing. The last
// geometry and the last theme are kept on the window, so that repeats and starting values are not
// reported as changes. The handler's answer counts for a close request only.
bool GtkShellWindow::report(const WindowEvent& event) {
  if (!handler_) return false;
  // Stays false if the handler never gets to return a value, and then the window may close.
  bool keep_open = false;
  guarded("the window's event handler", [&] { keep_open = handler_(event); });
  return keep_open && event.kind == WindowEvent::Kind::CloseRequested;
}

namespace {

using WeakWindow = std::weak_ptr<GtkShellWindow>;

std::shared_ptr<GtkShellWindow> lock(gpointer data) { return static_cast<WeakWindow*>(data)->lock(); }

void delete_weak_window(gpointer data, GClosure*) { delete static_cast<WeakWindow*>(data); }

// A negative length counts as 0 before the conversion to unsigned, which would otherwise make it
// huge. 800 at scale 2 gives 1600.
std::uint32_t physical(int logical, int scale) { return static_cast<std::uint32_t>(std::max(logical, 0) * scale); }

// The inner size, the part the web view fills.
void inner_size(GtkShellWindow& window, std::uint32_t& width, std::uint32_t& height) {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window.widget()), &w, &h);
  int scale = gtk_widget_get_scale_factor(window.widget());
  width = physical(w, scale);
  height = physical(h, scale);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* configure, gpointer data) {
  auto window = lock(data);
  if (!window) return FALSE;
  int scale = gtk_widget_get_scale_factor(widget);
  auto& last = window->geometry();
  WindowEvent resized{WindowEvent::Kind::Resized};
  inner_size(*window, resized.width, resized.height);
  WindowEvent moved{WindowEvent::Kind::Moved};
  moved.x = configure->x * scale;
  moved.y = configure->y * scale;
  // Read before `last` is overwritten with known set to true.
  bool first = !last.known;
  bool size_changed = resized.width != last.width || resized.height != last.height;
  bool position_changed = moved.x != last.x || moved.y != last.y;
  // Stored before anything is reported, so a handler that moves or resizes the window, and so
  // causes another configure event, is compared with the new values.
  last = {moved.x, moved.y, resized.width, resized.height, true};
  // The first configuration is where the window starts, not a change.
  if (first) return FALSE;
  // When both changed, the size is reported first.
  if (size_changed) window->report(resized);
  if (position_changed) window->report(moved);
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  if (auto window = lock(data)) window->report({WindowEvent::Kind::Focused});
  // FALSE lets GTK's own focus handling run too.
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  if (auto window = lock(data)) window->report({WindowEvent::Kind::Blurred});
  return FALSE;
}

// TRUE keeps the window: a page listening for the request closes it itself.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto window = lock(data);
  // On FALSE GTK goes on to destroy the window; that is also the answer when the record is already
  // gone.
  return window && window->report({WindowEvent::Kind::CloseRequested}) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  if (auto window = lock(data)) window->report({WindowEvent::Kind::Destroyed});
}

void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto window = lock(data);
  if (!window) return;
  WindowEvent event{WindowEvent::Kind::ScaleChanged};
  event.scale_factor = gtk_widget_get_scale_factor(window->widget());
  // The logical size can stay the same while the physical one changes: 800 by 600 becomes 1600 by
  // 1200 when the scale goes from 1 to 2. The event therefore carries the new size too.
  inner_size(*window, event.width, event.height);
  window->report(event);
}

// G_CALLBACK erases the handler's type, so the compiler does not check its signature against the
// signal; a new handler must match it exactly.
template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler, const std::shared_ptr<GtkShellWindow>& window) {
  g_signal_connect_data(instance, signal, G_CALLBACK(handler), new WeakWindow(window), delete_weak_window,
                        GConnectFlags{});
}

}  // namespace

void connect_window_events(const std::shared_ptr<GtkShellWindow>& window) {
  GtkWidget* widget = window->widget();
  connect(widget, "configure-event", on_configure, window);
  connect(widget, "focus-in-event", on_focus_in, window);
  connect(widget, "focus-out-event", on_focus_out, window);
  connect(widget, "delete-event", on_delete, window);
  connect(widget, "destroy", on_destroy, window);
  connect(widget, "notify::scale-factor", on_scale_factor, window);
  // The desktop's light or dark preference, reported when it changes.
  WeakWindow weak = window;
  watch_theme(widget, [weak](bool dark) {
    auto window = weak.lock();
    if (!window || window->destroyed()) return;
    // An empty last_dark equals neither true nor false, so the first value gets past this test, is
    // recorded and goes unreported. After that, dark followed by dark is dropped and dark followed
    // by light is reported.
    if (window->last_dark == dark) return;
    bool first = !window->last_dark.has_value();
    // theme() answers from this value, so it is set before the handler hears of the change.
    window->last_dark = dark;
    if (first) return;
    WindowEvent event{WindowEvent::Kind::ThemeChanged};
    event.dark = dark;
    window->report(event);
  });
}

}  // namespace halvo::shell::gtk
