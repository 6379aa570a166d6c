#pragma once
// What the window and web view command sets reach windows through: the
// application's list of open windows, read at each call, so that windows
// made after start-up are found the same way, and the display's monitors
// and pointer from the window shell.
#include <memory>

#include "commands/resources/resource_table.hpp"
#include "commands/webview_plugin.hpp"
#include "commands/window/window_plugin.hpp"

namespace halvo {

struct AppState;

// The open windows of the application (none once it is gone).
window::OpenWindows open_windows(std::weak_ptr<const AppState> app);

window::WindowServices window_services(std::weak_ptr<const AppState> app,
                                       std::shared_ptr<window::ResourceTable> resources);
window::WebviewServices webview_services(std::weak_ptr<const AppState> app);

}  // namespace halvo
