#pragma once
// A plugin: a named set of commands offered to the page, with an optional
// page script, a one-time setup step and (later) a command handler.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/invoke.hpp"
#include "shell/result.hpp"

namespace halvo {

struct AppState;
// A shared reference to the application state.
using AppHandle = std::shared_ptr<AppState>;

struct PluginDefinition {
  std::string name;
  std::optional<std::string> page_script;
  // Runs on the plugin's first initialisation, with its configuration value.
  std::function<Result<void>(const AppHandle&, const nlohmann::json&)> setup;
  // Receives the plugin's commands; none when the plugin offers none.
  bridge::CommandHandler handler;
};

class Plugin {
 public:
  // Builds a plugin; the names "core" and "shell" are reserved and refused.
  static Result<std::shared_ptr<Plugin>> build(PluginDefinition definition);

  const std::string& name() const { return definition_.name; }
  const std::optional<std::string>& page_script() const { return definition_.page_script; }

  // The first call runs the setup step; every call renews the stored
  // application handle. Call with the plugin list's lock held.
  Result<void> initialize(const AppHandle& app, const nlohmann::json& config);

  // Hands a command to the plugin's handler (false when it has none or
  // does not know the command). Call with the plugin list's lock held.
  bool handle(bridge::Invoke& invoke) const {
    return definition_.handler && definition_.handler(invoke);
  }

  // The handle of the last initialisation (empty before the first).
  AppHandle app() const { return app_.lock(); }

 private:
  explicit Plugin(PluginDefinition definition) : definition_(std::move(definition)) {}

  PluginDefinition definition_;
  bool set_up_ = false;
  // Weak: the application state owns the plugin list that owns this plugin.
  std::weak_ptr<AppState> app_;
};

}  // namespace halvo
