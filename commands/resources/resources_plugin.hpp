#pragma once
// The resources command set: `close` lets go of a resource a page holds by
// id (an image, later a menu).
// Page module: bridge/js/api/core.js (the Resource class).
#include <memory>

#include "base/invoke.hpp"
#include "commands/resources/resource_table.hpp"

namespace halvo::window {

// The command handler of the resources set, for its plugin definition.
CommandHandler resources_command_handler(std::shared_ptr<ResourceTable> resources);

// The argument `rid` of a call as a resource id, with the argument errors
// of base/command_args.
Result<ResourceId> rid_argument(const Invoke& invoke);

}  // namespace halvo::window
