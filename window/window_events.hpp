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

// The reserved event for a window event: its name and payload, with its
// members in their documented order. (Close requests and destruction carry
// null.)
std::pair<const char*, nlohmann::ordered_json> reserved_window_event(const shell::WindowEvent& event);
std::pair<const char*, nlohmann::ordered_json> reserved_drag_event(const shell::DragEvent& event);

// Whether the page now shown in a web view may destroy the window.
using MayCloseWindow = std::function<bool(const std::string& webview_label)>;

// Publishes the window's events by the window rule. A close request is held
// (the window stays open) while a page listens for it with a target naming
// the window and that page may destroy the window: it then closes the window
// itself. A page that may not would otherwise keep the user from ever
// closing it, so its listener only hears the request.
shell::WindowEventHandler window_event_publisher(std::shared_ptr<bridge::EventBus> events, std::string window_label,
                                                 MayCloseWindow may_close);

// Publishes the drags over a web view by the label rule.
std::function<void(const shell::DragEvent&)> drag_event_publisher(std::shared_ptr<bridge::EventBus> events,
                                                                   std::string label);

}  // namespace halvo::window
