#pragma once
// The main window's place, kept in the profile folder between runs: its
// outer position, inner size and whether it was maximized or full screen.
// Read leniently: a file that is missing, cut short, not JSON or holding
// numbers no window can have gives nothing, and the configured window is
// used.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/geometry.hpp"

namespace halvo::window {

struct WindowState {
  shell::PhysicalPosition position;  // outer, of the restored (not maximized) window
  shell::PhysicalSize size;          // inner
  bool maximized = false;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

// Coordinates beyond this are refused, and sizes must be 1 to kMaxSide.
inline constexpr long kMaxCoordinate = 1'000'000;
inline constexpr long kMaxSide = 100'000;

std::optional<WindowState> read_window_state(std::string_view text);
std::string write_window_state(const WindowState& state);

// The state moved onto the work area it overlaps most (when it overlaps
// none, the nearest one) and shrunk to fit inside it. Unchanged when there
// are no work areas.
WindowState fit_to_work_areas(WindowState state, const std::vector<shell::PhysicalRect>& work_areas);

}  // namespace halvo::window
