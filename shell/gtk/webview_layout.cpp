// Where a web view sits in its window and how large it is, in physical
// pixels (GTK's allocation times the scale factor).
#include "shell/gtk/monitor.hpp"
#include "shell/gtk/webview.hpp"

namespace halvo::shell::gtk {

// From the top left corner of the toplevel's client area, which holds
// anything placed above the web view (a menu bar).
PhysicalPosition GtkShellWebView::position() const {
  GtkWidget* view = GTK_WIDGET(view_.get());
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (destroyed_ || !gtk_widget_is_toplevel(toplevel)) return {};
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(view, toplevel, 0, 0, &x, &y)) return {};
  int scale = gtk_widget_get_scale_factor(view);
  return {to_physical(x, scale), to_physical(y, scale)};
}

PhysicalSize GtkShellWebView::size() const {
  if (destroyed_) return {};
  GtkWidget* view = GTK_WIDGET(view_.get());
  int scale = gtk_widget_get_scale_factor(view);
  return {to_physical_length(gtk_widget_get_allocated_width(view), scale),
          to_physical_length(gtk_widget_get_allocated_height(view), scale)};
}

}  // namespace halvo::shell::gtk
