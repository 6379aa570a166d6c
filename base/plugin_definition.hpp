#pragma once
// What a plugin is made of: a name, an optional page script, a one-time
// setup step and a command handler. The plugin list (src/lib) owns the
// plugins built from these.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/invoke.hpp"
#include "shell/result.hpp"

namespace halvo {

// The application state, defined by the start-up code; plugins only hold it.
struct AppState;
using AppHandle = std::shared_ptr<AppState>;

struct PluginDefinition {
  std::string name;
  std::optional<std::string> page_script;
  // Runs on the plugin's first initialisation, with its configuration value.
  std::function<Result<void>(const AppHandle&, const nlohmann::json&)> setup;
  // Receives the plugin's commands; none when the plugin offers none.
  CommandHandler handler;
};

}  // namespace halvo
