#pragma once
// The handler of the program's own commands (names without "plugin:").
// Each program target links one definition: the product's handles `greet`.
#include "bridge/invoke.hpp"

namespace halvo {

bridge::CommandHandler program_command_handler();

}  // namespace halvo
