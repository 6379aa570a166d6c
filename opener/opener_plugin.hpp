#pragma once
// The opener plugin: opens URLs and files with the system's handlers.
#include "base/plugin_definition.hpp"

namespace halvo::opener {

PluginDefinition opener_plugin_definition();

}  // namespace halvo::opener
