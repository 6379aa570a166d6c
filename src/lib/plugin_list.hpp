#pragma once
// The ordered list of registered plugins, guarded by one lock.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/plugin.hpp"

namespace halvo {

class PluginList {
 public:
  // Removes every plugin of the same name, then appends this one.
  void add(std::shared_ptr<Plugin> plugin);

  // Under the lock: initialises the plugin and appends it only if that
  // succeeded.
  Result<void> initialize_and_add(std::shared_ptr<Plugin> plugin, const AppHandle& app,
                                  const nlohmann::json& config);

  // Under the lock: initialises every plugin in list order with its entry
  // of the settings map (null when it has none); stops at the first failure.
  Result<void> initialize_all(const AppHandle& app, const nlohmann::json& plugin_settings);

  std::vector<std::string> names() const;

  // Under the lock, hands the call to the first plugin of that name. Empty
  // when no plugin has the name; else what its handler returned.
  std::optional<bool> handle(const std::string& plugin_name, Invoke& invoke) const;

  // The page scripts of the plugins, in list order.
  std::vector<std::string> page_scripts() const;

 private:
  void add_locked(std::shared_ptr<Plugin> plugin);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Plugin>> plugins_;
};

// The configuration value of a plugin: its entry of the settings map, or null.
nlohmann::json plugin_config(const nlohmann::json& plugin_settings, const std::string& name);

}  // namespace halvo
