/*
 * Answers a page's request to close a resource by reading its `rid` and closing that entry in the
 * shared table.
 */
#include "commands/resources/resources_plugin.hpp"

#include "base/command_args.hpp"

namespace halvo::window {

Result<ResourceId> rid_argument(const Invoke& invoke) {
  return u32_argument(invoke.command, "rid", invoke.request->body);
}

CommandHandler resources_command_handler(std::shared_ptr<ResourceTable> resources) {
  return [resources = std::move(resources)](Invoke& invoke) {
    // The set has one command.
    if (invoke.command != "close") return false;
    auto rid = rid_argument(invoke);
    if (!rid) {
      invoke.responder.error(rid.error());
    } else if (!resources->close(*rid)) {
      invoke.responder.error(unknown_resource_message(*rid));
    } else {
      invoke.responder.ok(nullptr);
    }
    // An error answer counts as handled too; false is for commands of other sets.
    return true;
  };
}

}  // namespace halvo::window
