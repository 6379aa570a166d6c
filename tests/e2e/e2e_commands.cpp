// The program's commands in the end-to-end build: the product's, plus
// `test_echo`, which answers with the call's body unchanged so the tests
// can send results of any size and kind back through both wires.
#include "src/lib/greet.hpp"
#include "src/lib/program_commands.hpp"

namespace halvo {

CommandHandler program_command_handler() {
  return [](Invoke& invoke) {
    if (invoke.command != "test_echo") return handle_program_command(invoke);
    const auto& body = invoke.request.body;
    if (const auto* raw = std::get_if<RawBytes>(&body)) {
      invoke.responder.respond(InvokeResponse::ok_raw(raw->bytes));
    } else {
      invoke.responder.ok(std::get<nlohmann::json>(body));
    }
    return true;
  };
}

}  // namespace halvo
