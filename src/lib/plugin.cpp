/*
 * Checks a plugin's name before constructing it, and runs its setup step until it has succeeded
 * once.
 */
#include "src/lib/plugin.hpp"

namespace halvo {

Result<std::shared_ptr<Plugin>> Plugin::build(PluginDefinition definition) {
  if (definition.name == "core" || definition.name == "shell") {
    return Error{"plugin name `" + definition.name + "` is reserved"};
  }
  if (definition.name.empty()) return Error{"a plugin needs a name"};
  return std::shared_ptr<Plugin>(new Plugin(std::move(definition)));
}

Result<void> Plugin::initialize(const AppHandle& app, const nlohmann::json& config) {
  // Stored before the early return and before setup, so repeat calls renew it too.
  app_ = app;
  if (set_up_) return {};
  if (definition_.setup) {
    if (auto done = definition_.setup(app, config); !done) {
      return Error{"failed to initialize plugin `" + name() + "`: " + done.error()};
    }
  }
  // Reached only on success, so after a failed setup the next call tries again.
  set_up_ = true;
  return {};
}

}  // namespace halvo
