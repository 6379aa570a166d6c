/*
 * Answers `take_pending` by emptying the inbox into one JSON list, so the next call gets only
 * newer links.
 */
#include "commands/links/links_plugin.hpp"

#include <nlohmann/json.hpp>

namespace halvo::window {

CommandHandler links_command_handler(std::shared_ptr<LinkInbox> inbox) {
  return [inbox = std::move(inbox)](Invoke& invoke) {
    if (invoke.command != "take_pending") return false;
    invoke.responder.ok(nlohmann::json(inbox->take_pending()));
    return true;
  };
}

}  // namespace halvo::window
