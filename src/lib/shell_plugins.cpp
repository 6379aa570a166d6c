/*
 * Builds the plugin definitions of the shell's own command sets. Each set first gets an entry with
 * just its name; page scripts and handlers are then filled in, most handlers only when their
 * services were supplied. An entry left without a handler is still returned, and once registered
 * its commands are answered as not found.
 */
#include "src/lib/shell_plugins.hpp"

#include "bridge/event_plugin.hpp"
#include "bridge/page_scripts.hpp"
#include "shell/system.hpp"
#include "commands/resources/resources_plugin.hpp"

namespace halvo {

std::vector<PluginDefinition> shell_plugin_definitions(const std::shared_ptr<bridge::EventBus>& events,
                                                       ShellPluginServices services) {
  // These values index out, so their order must match the names in the loop below: kWebview is 3
  // and "webview" is the fourth name. A new set needs both, at the same place.
  enum { kPath, kEvent, kWindow, kWebview, kApp, kResources, kImage, kMenu, kLinks };
  std::vector<PluginDefinition> out;
  for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu", "links"}) {
    PluginDefinition definition;
    definition.name = name;
    out.push_back(std::move(definition));
  }
  out[kPath].page_script = bridge::render_script(
      bridge::bridge_script("path_constants.js"),
      {{"PATH_SEPARATOR", nlohmann::json(shell::path_separator())},
       {"PATH_DELIMITER", nlohmann::json(shell::path_list_delimiter())}});
  auto& paths = services.paths;
  if (paths.base_directory && paths.current_folder) out[kPath].handler = window::path_command_handler(std::move(paths));
  // Replaces the whole entry, including the name given in the loop.
  out[kEvent] = bridge::event_plugin_definition(events);
  out[kWindow].page_script = bridge::render_script(bridge::bridge_script("drag_region.js"),
                                                   {{"OS_NAME", nlohmann::json(shell::os_name())}});
  if (services.window) out[kWindow].handler = window::window_command_handler(std::move(*services.window));
  if (services.webview) out[kWebview].handler = window::webview_command_handler(std::move(*services.webview));
  // Must follow the two handler assignments above, because it moves those handlers into the
  // combined ones. Run earlier, its result would be overwritten by them.
  if (auto creation = services.creation) {
    out[kWindow].handler = window::either_handler(
        [creation](Invoke& invoke) { return creation->window_command(invoke); }, std::move(out[kWindow].handler));
    out[kWebview].handler = window::either_handler(
        [creation](Invoke& invoke) { return creation->webview_command(invoke); }, std::move(out[kWebview].handler));
  }
  if (services.app) out[kApp].handler = window::app_command_handler(std::move(*services.app));
  if (services.resources) out[kResources].handler = window::resources_command_handler(services.resources);
  auto& image = services.image;
  // The set gets its handler only when the table, the decoder and the pool are all present.
  if (image && image->resources && image->decode && image->pool) {
    out[kImage].handler = window::image_command_handler(std::move(*image));
  }
  auto& menu = services.menu;
  if (menu && menu->resources && menu->create_item) out[kMenu].handler = window::menu_command_handler(std::move(*menu));
  if (services.links) out[kLinks].handler = window::links_command_handler(services.links);
  return out;
}

}  // namespace halvo
