// Top-level GTK windows built from window records.
#include <gtk/gtk.h>

#include <cmath>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/title_bar.hpp"

namespace halvo::shell::gtk {

// Builds GTK toplevels from a WindowConfig and wraps each in a shared GtkShellWindow record.
// make_window applies the configuration first, then connects the signal handlers, and shows the
// widget last. The handlers reach the record through weak pointers, so a signal never keeps a
// window alive. Once the widget's destroy signal has marked the record, calls that would change
// the window do nothing. Icons pass through pixbuf_from_icon, which gives null for pixel data that
// does not match its stated size.
GObjectPtr<GdkPixbuf> pixbuf_from_icon(const RgbaIcon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  // g_bytes_new copies the pixels and the pixbuf holds its own reference to that copy, so the
  // caller's icon may go as soon as this returns. Rows are packed: a 32 by 32 icon has a stride of
  // 128 and needs exactly 4096 bytes.
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                         static_cast<int>(icon.width),
                                         static_cast<int>(icon.height),
                                         static_cast<int>(icon.width * 4)));
}

namespace {

struct DestroyContext {
  std::weak_ptr<GtkShellWindow> window;
  std::function<void()> on_destroyed;
};

// Marks the record before running the callback, so code called from it already finds a destroyed
// window. The callback runs even when the record itself is gone.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* context = static_cast<DestroyContext*>(data);
  if (auto window = context->window.lock()) window->mark_destroyed();
  guarded("the window's destroy handler", context->on_destroyed);
}

// GLib calls this when the handler's closure goes away, which makes the closure the one owner of
// the context.
void delete_destroy_context(gpointer data, GClosure*) { delete static_cast<DestroyContext*>(data); }

int logical(double pixels) { return static_cast<int>(std::lround(pixels)); }

// One mask bit covers both width and height, so a side left out needs a value that does not limit:
// 0 for a minimum, G_MAXINT16 for a maximum. A max_width of 800 alone gives 800 by 32767.
void apply_size_limits(GtkWindow* window, const WindowConfig& config) {
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = logical(config.min_width.value_or(0));
    hints.min_height = logical(config.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = config.max_width ? logical(*config.max_width) : G_MAXINT16;
    hints.max_height = config.max_height ? logical(*config.max_height) : G_MAXINT16;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

}  // namespace

GtkShellWindow::GtkShellWindow(std::string label, GtkWidget* widget)
    : label_(std::move(label)), widget_(retain(widget)) {}

GtkShellWindow::~GtkShellWindow() = default;

// GTK returns null for a window that has no title; that becomes an empty string.
std::string GtkShellWindow::title() const {
  const char* title = gtk_window_get_title(GTK_WINDOW(widget_.get()));
  return title ? title : "";
}

void GtkShellWindow::set_title(const std::string& title) {
  if (!destroyed_) gtk_window_set_title(GTK_WINDOW(widget_.get()), title.c_str());
}

// Asks as the title bar's close button does: the delete-event handler can still keep the window
// open, which destroy() does not allow.
void GtkShellWindow::close() {
  if (!destroyed_) gtk_window_close(GTK_WINDOW(widget_.get()));
}

std::shared_ptr<GtkShellWindow> make_window(const WindowConfig& config, const RgbaIcon* icon,
                                            std::function<void()> on_destroyed) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  auto shell_window = std::make_shared<GtkShellWindow>(config.label, widget);

  gtk_window_set_title(window, config.title.c_str());
  // The configuration is in logical units already, so it is only rounded here, not divided by a
  // scale factor.
  gtk_window_set_default_size(window, logical(config.width), logical(config.height));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_position(window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (config.x && config.y) gtk_window_move(window, logical(*config.x), logical(*config.y));
  apply_size_limits(window, config);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (icon) {
    if (auto pixbuf = pixbuf_from_icon(*icon)) gtk_window_set_icon(window, pixbuf.get());
  }
  apply_title_bar_theme(window, config.theme);

  // Connected before connect_window_events adds its own destroy handler. GTK runs them in that
  // order, so the record is marked and on_destroyed has run before the Destroyed event is
  // reported.
  g_signal_connect_data(widget, "destroy", G_CALLBACK(on_window_destroyed),
                        new DestroyContext{shell_window, std::move(on_destroyed)},
                        delete_destroy_context, GConnectFlags{});

  connect_window_events(shell_window);
  init_window_controls(shell_window, config);
  // Showing realises the widget, so this comes after the handlers: the realize handler applies the
  // maximise and minimise settings, and the first configure event sets the starting geometry.
  if (config.visible) gtk_widget_show(widget);
  return shell_window;
}

void show_error_dialog(const std::string& title, const std::string& text) {
  // The text goes in as an argument to "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Blocks in a nested main loop until the user answers; the dialog then still has to be destroyed
  // here.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace halvo::shell::gtk
