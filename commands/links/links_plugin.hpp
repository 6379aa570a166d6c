#pragma once
// The links command set: `take_pending` hands the page the links of the
// program's scheme that arrived and were not delivered as events.
// Page module: bridge/js/api/links.js.
#include <memory>

#include "base/invoke.hpp"
#include "commands/links/link_inbox.hpp"

namespace halvo::window {

CommandHandler links_command_handler(std::shared_ptr<LinkInbox> inbox);

}  // namespace halvo::window
