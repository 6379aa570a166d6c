// The command handler of the wire benchmark build (halvo-connect-bench).
// Besides the product's commands it answers `bench_echo`, which sends the
// request body straight back: raw bytes as raw bytes, JSON as the same JSON.
// The product never links this file.
#include <type_traits>
#include <variant>

#include "src/lib/greet.hpp"
#include "src/lib/program_commands.hpp"

namespace halvo {
namespace {

bool handle_bench_command(Invoke& invoke) {
  if (invoke.command != "bench_echo") return handle_program_command(invoke);
  std::visit(
      [&](const auto& body) {
        if constexpr (std::is_same_v<std::decay_t<decltype(body)>, RawBytes>) {
          invoke.responder.respond(InvokeResponse::ok_raw(body.bytes));
        } else {
          invoke.responder.ok(body);
        }
      },
      invoke.request->body);
  return true;
}

}  // namespace

CommandHandler program_command_handler(const ProgramServices&) { return handle_bench_command; }

}  // namespace halvo
