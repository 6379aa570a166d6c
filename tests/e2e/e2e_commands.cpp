// The program's commands in the end-to-end build: the product's, plus
// `test_echo`, which answers with the call's body unchanged so the tests
// can send results of any size and kind back through both wires.
#include "src/lib/greet.hpp"
#include "src/lib/program_commands.hpp"

namespace halvo {

bridge::CommandHandler program_command_handler() {
  return [](bridge::Invoke& invoke) {
    if (invoke.command != "test_echo") return handle_program_command(invoke);
    const auto& body = invoke.request.body;
    if (const auto* raw = std::get_if<bridge::RawBytes>(&body)) {
      invoke.responder.respond(bridge::InvokeResponse::ok_raw(raw->bytes));
    } else {
      invoke.responder.ok(std::get<nlohmann::json>(body));
    }
    return true;
  };
}

}  // namespace halvo
