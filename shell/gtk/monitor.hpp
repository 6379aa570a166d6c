#pragma once
// Internal to the GTK backend: a GdkMonitor described in physical pixels.
#include <gtk/gtk.h>

#include <optional>

#include "shell/geometry.hpp"

namespace halvo::shell::gtk {

// Nothing for a null monitor.
std::optional<Monitor> describe_monitor(GdkMonitor* monitor);

// A length or coordinate in GDK's logical units times the scale, kept inside
// the 32-bit range.
std::int32_t to_physical(double logical, int scale);
std::uint32_t to_physical_length(int logical, int scale);

}  // namespace halvo::shell::gtk
