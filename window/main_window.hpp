#pragma once
// Creation of the configured windows and their web views when the event
// loop reports Ready.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/event_bus.hpp"
#include "bridge/transport.hpp"
#include "config/context.hpp"
#include "config/origin.hpp"
#include "shell/result.hpp"
#include "shell/shell.hpp"
#include "window/load_recovery.hpp"
#include "window/webview_directory.hpp"

namespace halvo::window {

inline constexpr const char* kMissingRuntimeMessage =
    "Could not find the webview runtime, make sure it is installed";

// What window creation needs from the application.
struct WindowSetup {
  const config::Context& context;
  // The page half of the transport, rendered once with the invoke key.
  const std::string& ipc_script;
  // The plugins' page scripts, in plugin order.
  std::vector<std::string> plugin_scripts;
  std::shared_ptr<const bridge::Transport> transport;
  // Receives the names of the schemes the web views serve.
  config::SchemeRegistry& schemes;
  // Events to and from the pages, and the open web views they reach.
  std::shared_ptr<bridge::EventBus> events;
  std::shared_ptr<WebviewDirectory> webviews;
  // Lets go of what the pages of a web view made (resources, listeners):
  // of its documents before `current` when a new one commits, of all of
  // them (nullopt) when the web view is gone.
  std::function<void(const std::string& webview_label, std::optional<shell::DocumentId> current)>
      release_page_holdings;
};

// A window with its web view (none for a window made without one), and what
// brings the page back when loading fails or the page's process dies.
struct OpenWindow {
  std::shared_ptr<shell::Window> window;
  std::shared_ptr<shell::WebView> webview;
  std::shared_ptr<LoadRecovery> recovery;
};

// Creates every window whose create flag is set, in configuration order,
// appending each to `opened`.
Result<void> create_configured_windows(const WindowSetup& setup, shell::EventLoop& loop,
                                       std::vector<OpenWindow>& opened);

// Creates a window while the program runs (a page asked for it), with its
// web view loading the configuration's address or without one.
Result<void> create_window_at_run_time(const WindowSetup& setup, shell::EventLoop& loop,
                                       const shell::WindowConfig& config, bool with_webview,
                                       std::vector<OpenWindow>& opened);

// Puts a web view made from `config` into the open window labelled
// `window_label`, which must not show one yet.
Result<void> add_webview(const WindowSetup& setup, shell::EventLoop& loop, const std::string& window_label,
                         const shell::WindowConfig& config, std::vector<OpenWindow>& opened);

}  // namespace halvo::window
