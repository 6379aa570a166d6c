#include "opener/opener_plugin.hpp"

namespace halvo::opener {

PluginDefinition opener_plugin_definition() {
  PluginDefinition definition;
  definition.name = "opener";
  return definition;
}

}  // namespace halvo::opener
