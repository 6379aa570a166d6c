/*
 * Answers the command `greet`; a bad argument still returns true, because the error reply is sent
 * and false means an unknown command.
 */
#include "src/lib/greet.hpp"

#include "base/command_args.hpp"

namespace halvo {

bool handle_program_command(Invoke& invoke) {
  if (invoke.command != "greet") return false;
  auto name = text_argument("greet", "name", invoke.request->body);
  if (!name) {
    invoke.responder.error(name.error());
    return true;
  }
  invoke.responder.ok("Hello, " + *name + "! You've been greeted from " + kNativeSideName + "!");
  return true;
}

}  // namespace halvo
