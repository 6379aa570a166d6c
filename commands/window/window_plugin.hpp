#pragma once
// The window command set: what a page may ask of a window (its geometry in
// physical pixels, its states, its monitor, the display's monitors and the
// pointer) and the changes to windows that an access table may grant
// (title, size, position, states, focus, icon, closing).
// Page modules: bridge/js/api/window.js (sizes and positions: bridge/js/api/dpi.js).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/invoke.hpp"
#include "shell/shell.hpp"
#include "commands/resources/resource_table.hpp"

namespace halvo::window {

// An open window and the web views inside it.
struct WindowHandle {
  std::shared_ptr<shell::Window> window;
  std::vector<std::shared_ptr<shell::WebView>> webviews;
};

// The windows open now, in the order they were opened: those made at
// start-up and those made later alike. Main thread.
using OpenWindows = std::function<std::vector<WindowHandle>()>;

struct WindowServices {
  OpenWindows windows;
  // The display's monitors and pointer (shell/monitor.hpp).
  std::function<std::vector<shell::Monitor>()> monitors;
  std::function<std::optional<shell::Monitor>()> primary_monitor;
  std::function<std::optional<shell::Monitor>(double x, double y)> monitor_at;
  std::function<std::optional<shell::PhysicalPosition>()> cursor_position;
  // The images set_icon takes by resource id.
  std::shared_ptr<ResourceTable> resources;
};

// "window not found: <label>"
std::string window_not_found(const std::string& label);

// The answer of activity_name and scene_identifier: desktops here give
// windows neither.
inline constexpr const char* kNoActivityOrScene =
    "windows on this desktop have no activity name or scene identifier";

// The answer of cursor_position on a display without a pointer.
inline constexpr const char* kNoPointer = "the display has no pointer";

// The command handler of the window set, for its plugin definition. A
// command names its window by `label`, or, without one, means the window
// of the page that calls it. Main thread.
CommandHandler window_command_handler(WindowServices services);

// The window labelled so among the open ones, or nullptr.
const WindowHandle* find_window(const std::vector<WindowHandle>& windows, const std::string& label);

}  // namespace halvo::window
