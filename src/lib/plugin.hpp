#pragma once
// A registered plugin: its definition, whether its setup step has run, and
// the application handle of its last initialisation.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/plugin_definition.hpp"
#include "shell/result.hpp"

namespace halvo {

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
  bool handle(Invoke& invoke) const {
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
