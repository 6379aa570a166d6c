#pragma once
// Window and monitor geometry as the window shell reports it: in physical
// (device) pixels, whatever scale the desktop draws at.
#include <cstdint>
#include <optional>
#include <string>

namespace halvo::shell {

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;

  // Whether the point lies inside (the left and top edges are inside, the
  // right and bottom ones are not).
  bool contains(double x, double y) const {
    return x >= position.x && y >= position.y && x < double(position.x) + size.width &&
           y < double(position.y) + size.height;
  }
};

struct Monitor {
  // The model's name, or the connector's where the system names no model;
  // nothing when it gives neither.
  std::optional<std::string> name;
  double scale_factor = 1;
  PhysicalRect bounds;
  // The part of the bounds that windows may cover: without panels and docks.
  PhysicalRect work_area;
  bool operator==(const Monitor&) const = default;
};

// The on/off states and settings of a window, read and set by one pair of
// calls (Window::flag, Window::set_flag).
enum class WindowFlag {
  Maximized,
  Minimized,
  Fullscreen,
  Focused,  // read only: Window::focus gives the focus
  Visible,
  Decorated,
  Resizable,
  Maximizable,
  Minimizable,
  Closable,
  Enabled,  // takes input
  AlwaysOnTop,
  AlwaysOnBottom,
  SkipTaskbar,
  Focusable,
  VisibleOnAllWorkspaces,
};

// How urgently a window asks for the user's attention.
enum class UserAttention { Critical, Informational };

}  // namespace halvo::shell
