#pragma once
// The application state: one shared object, alive until the process ends.
#include <memory>
#include <string>
#include <vector>

#include "config/context.hpp"
#include "shell/shell.hpp"
#include "src/lib/plugin_list.hpp"
#include "src/lib/state_values.hpp"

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
  PluginList plugins;
  StateValues state;

  shell::EventLoop* loop = nullptr;  // owned by run_application, lives until exit
  std::vector<std::shared_ptr<shell::Window>> windows;
  std::vector<std::shared_ptr<shell::WebView>> webviews;
};

}  // namespace halvo
