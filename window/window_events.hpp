#pragma once
// A window's and its web view's events, published to the pages as the
// reserved events ("shell://resize", "shell://drag-drop", ...).
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/event_bus.hpp"
#include "shell/shell.hpp"

namespace halvo::window {

// The reserved event for a window event: its name and payload. (Close
// requests and destruction carry null.)
std::pair<const char*, nlohmann::json> reserved_window_event(const shell::WindowEvent& event);
std::pair<const char*, nlohmann::json> reserved_drag_event(const shell::DragEvent& event);

// Publishes the window's events by the window rule. A close request is held
// (the window stays open) while a page listens for it with a target naming
// the window: that page closes the window itself.
shell::WindowEventHandler window_event_publisher(std::shared_ptr<bridge::EventBus> events, std::string window_label);

// Publishes the drags over a web view by the label rule.
std::function<void(const shell::DragEvent&)> drag_event_publisher(std::shared_ptr<bridge::EventBus> events,
                                                                   std::string label);

}  // namespace halvo::window
