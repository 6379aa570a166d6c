#pragma once
// The channel plugin: pages fetch queued channel data with its `fetch`.
#include <memory>

#include "bridge/channel_queue.hpp"
#include "base/plugin_definition.hpp"

namespace halvo::bridge {

PluginDefinition channel_plugin_definition(std::shared_ptr<ChannelDataQueue> queue);

}  // namespace halvo::bridge
