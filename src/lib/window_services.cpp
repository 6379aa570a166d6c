/*
 * Hands the window and web view command sets a callback that walks the application's window list
 * at each call, plus, for the window set, the shell's monitor and pointer functions and the shared
 * resource table.
 */
#include "src/lib/window_services.hpp"

#include "shell/monitor.hpp"
#include "src/lib/app_state.hpp"

namespace halvo {

// The list changes on the main thread only, where the commands run.
window::OpenWindows open_windows(std::weak_ptr<const AppState> app) {
  return [app = std::move(app)] {
    std::vector<window::WindowHandle> out;
    // The callback holds only a weak pointer, so it does not prolong the state's life; the lock
    // keeps the state alive for the length of this walk.
    auto state = app.lock();
    if (!state) return out;
    out.reserve(state->windows.size());
    for (const auto& open : state->windows) {
      if (!open.window || !open.window->is_open()) continue;
      window::WindowHandle handle{open.window, {}};
      // A window without a web view is still listed, with no webviews.
      if (open.webview) handle.webviews.push_back(open.webview);
      out.push_back(std::move(handle));
    }
    return out;
  };
}

window::WindowServices window_services(std::weak_ptr<const AppState> app,
                                       std::shared_ptr<window::ResourceTable> resources) {
  return {.windows = open_windows(std::move(app)),
          .monitors = shell::monitors,
          .primary_monitor = shell::primary_monitor,
          .monitor_at = shell::monitor_at,
          .cursor_position = shell::cursor_position,
          .resources = std::move(resources)};
}

window::WebviewServices webview_services(std::weak_ptr<const AppState> app) {
  return {.windows = open_windows(std::move(app))};
}

}  // namespace halvo
