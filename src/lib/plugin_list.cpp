/*
 * Keeps the registered plugins in order under one mutex, which is held while setup steps and
 * command handlers run. The mutex is not recursive, so that plugin code must not call back into
 * the list on the same thread. Names stay unique because both ways of adding go through
 * add_locked.
 */
#include "src/lib/plugin_list.hpp"

#include <algorithm>

namespace halvo {

// A missing entry and an entry set to null look the same to the plugin.
nlohmann::json plugin_config(const nlohmann::json& plugin_settings, const std::string& name) {
  if (plugin_settings.is_object()) {
    if (auto it = plugin_settings.find(name); it != plugin_settings.end()) return *it;
  }
  return nullptr;
}

void PluginList::add_locked(std::shared_ptr<Plugin> plugin) {
  // Runs before the move below, since it reads plugin->name(). A replacement goes to the end of
  // the list, not to the old place.
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == plugin->name(); });
  plugins_.push_back(std::move(plugin));
}

void PluginList::add(std::shared_ptr<Plugin> plugin) {
  std::lock_guard lock(mutex_);
  add_locked(std::move(plugin));
}

Result<void> PluginList::initialize_and_add(std::shared_ptr<Plugin> plugin, const AppHandle& app,
                                            const nlohmann::json& config) {
  std::lock_guard lock(mutex_);
  // Initialising first means a failure leaves the list as it was, including an older plugin of the
  // same name.
  if (auto done = plugin->initialize(app, config); !done) return done;
  add_locked(std::move(plugin));
  return {};
}

Result<void> PluginList::initialize_all(const AppHandle& app,
                                        const nlohmann::json& plugin_settings) {
  std::lock_guard lock(mutex_);
  for (const auto& plugin : plugins_) {
    if (auto done = plugin->initialize(app, plugin_config(plugin_settings, plugin->name())); !done) {
      // Plugins earlier in the list stay initialised; later ones are not reached.
      return done;
    }
  }
  return {};
}

std::vector<std::string> PluginList::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(plugins_.size());
  for (const auto& p : plugins_) out.push_back(p->name());
  return out;
}

}  // namespace halvo

namespace halvo {

std::optional<bool> PluginList::handle(const std::string& plugin_name, Invoke& invoke) const {
  std::lock_guard lock(mutex_);
  for (const auto& plugin : plugins_) {
    // A false from the plugin is returned as a value, distinct from the nullopt below.
    if (plugin->name() == plugin_name) return plugin->handle(invoke);
  }
  return std::nullopt;
}

std::vector<std::string> PluginList::page_scripts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& plugin : plugins_) {
    if (plugin->page_script()) out.push_back(*plugin->page_script());
  }
  return out;
}

}  // namespace halvo
