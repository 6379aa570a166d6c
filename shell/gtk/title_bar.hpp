#pragma once
// Light or dark title bar for a GTK window.
#include <gtk/gtk.h>

#include <optional>

#include "shell/window_config.hpp"

namespace halvo::shell::gtk {

// Whether the desktop asks applications to be dark: the desktop portal's
// colour scheme where a session bus answers, else GTK's own settings
// (prefer-dark, or a "-dark" theme).
bool system_prefers_dark();

// An explicit theme wins; without one the window follows the system.
void apply_title_bar_theme(GtkWindow* window, std::optional<Theme> theme);

}  // namespace halvo::shell::gtk
