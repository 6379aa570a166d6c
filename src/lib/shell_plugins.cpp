#include "src/lib/shell_plugins.hpp"

namespace halvo {

std::vector<PluginDefinition> shell_plugin_definitions() {
  std::vector<PluginDefinition> out;
  for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu"}) {
    PluginDefinition definition;
    definition.name = name;
    out.push_back(std::move(definition));
  }
  return out;
}

PluginDefinition channel_plugin_definition() {
  PluginDefinition definition;
  definition.name = "__SHELL_CHANNEL__";
  return definition;
}

}  // namespace halvo
