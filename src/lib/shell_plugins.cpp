#include "src/lib/shell_plugins.hpp"

#include "bridge/event_plugin.hpp"
#include "bridge/page_scripts.hpp"
#include "shell/system.hpp"

namespace halvo {

std::vector<PluginDefinition> shell_plugin_definitions(const std::shared_ptr<bridge::EventBus>& events,
                                                       window::PathServices paths) {
  std::vector<PluginDefinition> out;
  for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    PluginDefinition definition;
    definition.name = name;
    out.push_back(std::move(definition));
  }
  out[0].page_script = bridge::render_script(
      bridge::bridge_script("path_constants.js"),
      {{"PATH_SEPARATOR", nlohmann::json(shell::path_separator())},
       {"PATH_DELIMITER", nlohmann::json(shell::path_list_delimiter())}});
  if (paths.base_directory && paths.current_folder) out[0].handler = window::path_command_handler(std::move(paths));
  out[1] = bridge::event_plugin_definition(events);
  out[2].page_script = bridge::render_script(bridge::bridge_script("drag_region.js"),
                                             {{"OS_NAME", nlohmann::json(shell::os_name())}});
  return out;
}

}  // namespace halvo
