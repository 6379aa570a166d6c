#pragma once
// The application state: one shared object, alive until the process ends.
#include <memory>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/channel_queue.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/transport.hpp"
#include "config/context.hpp"
#include "shell/shell.hpp"
#include "src/lib/plugin_list.hpp"
#include "src/lib/state_values.hpp"
#include "window/main_window.hpp"
#include "window/window_creation.hpp"

namespace halvo {

// The process's command-line arguments, recorded and otherwise unused.
struct CommandLineArguments {
  std::vector<std::string> values;
};

// Scope settings handed to plugins; empty in this program.
struct ScopeSettings {};

struct AppState {
  config::Context context;
  std::string invoke_key;
  // The page half of the transport, rendered once with the invoke key.
  std::string ipc_script;
  std::shared_ptr<const bridge::Transport> transport;
  PluginList plugins;
  // Handles every command whose name does not begin with "plugin:".
  CommandHandler program_commands;
  StateValues state;
  // The custom URI schemes the web views serve.
  config::SchemeRegistry schemes;

  // Events between the native side and the pages, and the web views that
  // events and channels reach.
  std::shared_ptr<bridge::EventBus> events = std::make_shared<bridge::EventBus>();
  std::shared_ptr<window::WebviewDirectory> webviews = std::make_shared<window::WebviewDirectory>();
  // Page-created channels that commands send through.
  std::shared_ptr<bridge::ChannelHub> channels;

  shell::EventLoop* loop = nullptr;  // owned by run_application, lives until exit
  std::vector<window::OpenWindow> windows;
  // Makes the windows pages ask for, once the event loop runs.
  std::shared_ptr<window::WindowCreation> window_creation = std::make_shared<window::WindowCreation>();
};

}  // namespace halvo
