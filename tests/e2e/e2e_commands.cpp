// The program's commands in the end-to-end build: the product's, plus
// `test_echo`, which answers with the call's body unchanged so the tests
// can send results of any size and kind back through both wires, and
// `test_echo_later`, which answers the same from another thread after
// `after_ms` milliseconds, as commands that finish in the background do.
#include <chrono>
#include <thread>

#include "src/lib/greet.hpp"
#include "src/lib/program_commands.hpp"

namespace halvo {
namespace {

void echo(const InvokeRequest& request, const Responder& responder) {
  if (const auto* raw = std::get_if<RawBytes>(&request.body)) {
    responder.respond(InvokeResponse::ok_raw(raw->bytes));
  } else {
    responder.ok(std::get<nlohmann::json>(request.body));
  }
}

}  // namespace

CommandHandler program_command_handler() {
  return [](Invoke& invoke) {
    if (invoke.command == "test_echo") {
      echo(*invoke.request, invoke.responder);
      return true;
    }
    if (invoke.command == "test_echo_later") {
      int after_ms = 0;
      if (const auto* body = std::get_if<nlohmann::json>(&invoke.request->body)) {
        if (auto it = body->find("after_ms"); body->is_object() && it != body->end() && it->is_number_integer()) {
          after_ms = it->get<int>();
        }
      }
      std::thread([request = invoke.request, responder = invoke.responder, after_ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
        echo(*request, responder);
      }).detach();
      return true;
    }
    return handle_program_command(invoke);
  };
}

}  // namespace halvo
