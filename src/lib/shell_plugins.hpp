#pragma once
// The window shell's own command sets, registered after the event loop
// exists.
#include <memory>
#include <vector>

#include "bridge/event_bus.hpp"
#include "src/lib/plugin.hpp"
#include "window/path_plugin.hpp"

namespace halvo {

// "path", "event", "window", "webview", "app", "resources", "image", "menu",
// in the order they are registered. Path carries its commands (on `paths`)
// and the path constants script, event its commands (on `events`) and page
// script, window the drag-region script.
std::vector<PluginDefinition> shell_plugin_definitions(const std::shared_ptr<bridge::EventBus>& events,
                                                       window::PathServices paths = {});

}  // namespace halvo
