#pragma once
// The handler of the program's own commands (names without "plugin:").
// Each program target links one definition: the product's handles `greet`.
#include "base/invoke.hpp"

namespace halvo {

CommandHandler program_command_handler();

}  // namespace halvo
