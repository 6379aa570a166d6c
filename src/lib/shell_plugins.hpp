#pragma once
// The window shell's own command sets, registered after the event loop
// exists.
#include <vector>

#include "src/lib/plugin.hpp"

namespace halvo {

// "path", "event", "window", "webview", "app", "resources", "image", "menu",
// in the order they are registered. Path carries the path constants script,
// window the drag-region script.
std::vector<PluginDefinition> shell_plugin_definitions();

}  // namespace halvo
