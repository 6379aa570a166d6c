// The display's monitors and pointer from GDK, which reports them in logical
// units: each is multiplied by its monitor's scale.
#include "shell/gtk/monitor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "shell/monitor.hpp"

namespace halvo::shell {
namespace gtk {

std::int32_t to_physical(double logical, int scale) {
  double value = std::round(logical * std::max(scale, 1));
  return static_cast<std::int32_t>(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

std::uint32_t to_physical_length(int logical, int scale) {
  return static_cast<std::uint32_t>(std::max(to_physical(logical, scale), 0));
}

namespace {

PhysicalRect physical_rect(const GdkRectangle& rect, int scale) {
  return {{to_physical(rect.x, scale), to_physical(rect.y, scale)},
          {to_physical_length(rect.width, scale), to_physical_length(rect.height, scale)}};
}

GdkDisplay* display() { return gdk_display_get_default(); }

}  // namespace

std::optional<Monitor> describe_monitor(GdkMonitor* monitor) {
  if (!monitor) return std::nullopt;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle bounds{}, work_area{};
  gdk_monitor_get_geometry(monitor, &bounds);
  gdk_monitor_get_workarea(monitor, &work_area);
  Monitor out;
  // On X11 the model is the output's name when the display says no more.
  const char* model = gdk_monitor_get_model(monitor);
  const char* maker = gdk_monitor_get_manufacturer(monitor);
  if (model && *model) {
    out.name = model;
  } else if (maker && *maker) {
    out.name = maker;
  }
  out.scale_factor = scale;
  out.bounds = physical_rect(bounds, scale);
  out.work_area = physical_rect(work_area, scale);
  return out;
}

}  // namespace gtk

std::vector<Monitor> monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gtk::display();
  if (!display) return out;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (auto monitor = gtk::describe_monitor(gdk_display_get_monitor(display, i))) out.push_back(std::move(*monitor));
  }
  return out;
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gtk::display();
  return display ? gtk::describe_monitor(gdk_display_get_primary_monitor(display)) : std::nullopt;
}

// GDK's own lookup answers the nearest monitor for a point outside them all.
std::optional<Monitor> monitor_at(double x, double y) {
  for (auto& monitor : monitors()) {
    if (monitor.bounds.contains(x, y)) return std::move(monitor);
  }
  return std::nullopt;
}

std::optional<PhysicalPosition> cursor_position() {
  GdkDisplay* display = gtk::display();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  GdkScreen* screen = nullptr;
  double x = 0, y = 0;
  gdk_device_get_position_double(pointer, &screen, &x, &y);
  // In logical units of the monitor under the pointer.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, int(std::floor(x)), int(std::floor(y)));
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return PhysicalPosition{gtk::to_physical(x, scale), gtk::to_physical(y, scale)};
}

}  // namespace halvo::shell
