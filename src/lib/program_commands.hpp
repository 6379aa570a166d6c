#pragma once
// The handler of the program's own commands (names without "plugin:").
// Each program target links one definition: the product's handles `greet`.
#include <memory>
#include <string>
#include <vector>

#include "base/invoke.hpp"
#include "bridge/channel.hpp"
#include "bridge/event_bus.hpp"

namespace halvo {

// What the program's commands may use besides their call.
struct ProgramServices {
  std::shared_ptr<const bridge::ChannelHub> channels;
  std::shared_ptr<bridge::EventBus> events;
};

CommandHandler program_command_handler(const ProgramServices& services);

// Permissions the program grants its main window beyond the default sets.
std::vector<std::string> program_extra_permissions();

}  // namespace halvo
