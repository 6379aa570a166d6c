#pragma once
// The display's monitors and its pointer, in physical pixels. Main thread,
// once the event loop exists.
#include <optional>
#include <vector>

#include "shell/geometry.hpp"

namespace halvo::shell {

// Every monitor of the display, in the system's order.
std::vector<Monitor> monitors();

// The monitor the desktop calls primary; nothing when it names none.
std::optional<Monitor> primary_monitor();

// The monitor holding the point; nothing when no monitor does.
std::optional<Monitor> monitor_at(double x, double y);

// Where the pointer is on the screen; nothing when there is no pointer.
std::optional<PhysicalPosition> cursor_position();

}  // namespace halvo::shell
