// The product's own commands: only `greet`.
#include "src/lib/greet.hpp"
#include "src/lib/program_commands.hpp"

namespace halvo {

CommandHandler program_command_handler(const ProgramServices&) { return handle_program_command; }

std::vector<std::string> program_extra_permissions() { return {}; }

}  // namespace halvo
