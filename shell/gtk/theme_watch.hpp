#pragma once
// The desktop's light or dark preference: the freedesktop settings portal's
// colour scheme when a portal answers, else GTK's own theme settings.
#include <gtk/gtk.h>

#include <functional>

namespace halvo::shell::gtk {

// Calls `on_change` with the current preference (true: dark) at once and
// again whenever it may have changed, until `owner` is finalised. Main
// thread.
void watch_theme(GtkWidget* owner, std::function<void(bool dark)> on_change);

}  // namespace halvo::shell::gtk
