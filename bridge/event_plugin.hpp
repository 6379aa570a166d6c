#pragma once
// The event command set: plugin:event|listen, unlisten, emit and emit_to,
// and its page script (the listener removal the page does itself).
// Page module: bridge/js/api/event.js.
#include <memory>

#include "base/plugin_definition.hpp"
#include "bridge/event_bus.hpp"

namespace halvo::bridge {

PluginDefinition event_plugin_definition(std::shared_ptr<EventBus> bus);

}  // namespace halvo::bridge
