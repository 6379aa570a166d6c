#pragma once
// The window shell's own command sets, registered after the event loop
// exists, and the channel plugin.
#include <vector>

#include "src/lib/plugin.hpp"

namespace halvo {

// "path", "event", "window", "webview", "app", "resources", "image", "menu",
// in the order they are registered.
std::vector<PluginDefinition> shell_plugin_definitions();

// "__SHELL_CHANNEL__", registered last.
PluginDefinition channel_plugin_definition();

}  // namespace halvo
