#pragma once
// The vertical box that is a window's one child: an optional menu bar at
// its top, then the web view, which takes the rest of the window.
#include <gtk/gtk.h>

namespace halvo::shell::gtk {

// The window's content box, made (and shown) when first asked for; null
// when the window already holds a child that is not one.
GtkBox* window_content_box(GtkWindow* window);

}  // namespace halvo::shell::gtk
