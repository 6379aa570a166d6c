// What a GTK window reports about itself, in physical pixels: GDK gives
// logical units, multiplied here by the window's scale factor.
#include <gtk/gtk.h>

#include "shell/gtk/backend.hpp"
#include "shell/gtk/monitor.hpp"
#include "shell/gtk/title_bar.hpp"

namespace halvo::shell::gtk {
namespace {

// The window's own GdkWindow; null before it is realised and after it is
// destroyed.
GdkWindow* gdk_of(const GtkShellWindow& window) {
  return window.is_open() ? gtk_widget_get_window(window.widget()) : nullptr;
}

GdkWindowState state_of(const GtkShellWindow& window) {
  GdkWindow* gdk = gdk_of(window);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

int scale_of(const GtkShellWindow& window) { return gtk_widget_get_scale_factor(window.widget()); }

}  // namespace

PhysicalPosition GtkShellWindow::inner_position() const {
  if (destroyed_) return {};
  int x = 0, y = 0;
  if (GdkWindow* gdk = gdk_of(*this)) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(GTK_WINDOW(widget()), &x, &y);
  }
  int scale = scale_of(*this);
  return {to_physical(x, scale), to_physical(y, scale)};
}

PhysicalPosition GtkShellWindow::outer_position() const {
  if (destroyed_) return {};
  GdkWindow* gdk = gdk_of(*this);
  if (!gdk) return inner_position();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int scale = scale_of(*this);
  return {to_physical(frame.x, scale), to_physical(frame.y, scale)};
}

// The size GTK last heard from the window manager (the one the resize
// events carry), or the size it will ask for before the window is shown.
PhysicalSize GtkShellWindow::inner_size() const {
  if (destroyed_) return {};
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget()), &width, &height);
  int scale = scale_of(*this);
  return {to_physical_length(width, scale), to_physical_length(height, scale)};
}

PhysicalSize GtkShellWindow::outer_size() const {
  if (destroyed_) return {};
  GdkWindow* gdk = gdk_of(*this);
  if (!gdk) return inner_size();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  int scale = scale_of(*this);
  return {to_physical_length(frame.width, scale), to_physical_length(frame.height, scale)};
}

double GtkShellWindow::scale_factor() const { return scale_of(*this); }

// The theme watch records the preference for every window as it changes.
Theme GtkShellWindow::theme() const {
  return last_dark.value_or(system_prefers_dark()) ? Theme::Dark : Theme::Light;
}

std::optional<Monitor> GtkShellWindow::current_monitor() const {
  GdkWindow* gdk = gdk_of(*this);
  if (!gdk) return std::nullopt;
  return describe_monitor(gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk));
}

bool GtkShellWindow::flag(WindowFlag flag) const {
  if (destroyed_) return false;
  GtkWindow* window = GTK_WINDOW(widget());
  switch (flag) {
    case WindowFlag::Maximized:
      return gtk_window_is_maximized(window);
    case WindowFlag::Minimized:
      return state_of(*this) & GDK_WINDOW_STATE_ICONIFIED;
    case WindowFlag::Fullscreen:
      return state_of(*this) & GDK_WINDOW_STATE_FULLSCREEN;
    case WindowFlag::Focused:
      return gtk_window_is_active(window);
    case WindowFlag::Visible:
      return gtk_widget_get_visible(widget());
    case WindowFlag::Decorated:
      return gtk_window_get_decorated(window);
    case WindowFlag::Resizable:
      return gtk_window_get_resizable(window);
    case WindowFlag::Maximizable:
      return requested_.maximizable;
    case WindowFlag::Minimizable:
      return requested_.minimizable;
    case WindowFlag::Closable:
      return gtk_window_get_deletable(window);
    case WindowFlag::Enabled:
      return gtk_widget_get_sensitive(widget());
    // As last asked for, or as the window manager last changed it.
    case WindowFlag::AlwaysOnTop:
      return requested_.always_on_top;
    case WindowFlag::AlwaysOnBottom:
      return requested_.always_on_bottom;
    case WindowFlag::SkipTaskbar:
      return gtk_window_get_skip_taskbar_hint(window);
    case WindowFlag::Focusable:
      return gtk_window_get_accept_focus(window);
    case WindowFlag::VisibleOnAllWorkspaces:
      return requested_.on_all_workspaces;
  }
  return false;
}

}  // namespace halvo::shell::gtk
