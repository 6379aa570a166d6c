// The command handler of the wire benchmark build (halvo-connect-bench).
// Besides the product's commands it answers `bench_echo`, which sends the
// request body straight back: raw bytes as raw bytes, JSON as the same JSON,
// and `bench_channel`, which sends `count` raw messages of `size` bytes
// through the page's `channel` from another thread, then lets it go.
// The product never links this file.
#include <string>
#include <thread>
#include <type_traits>
#include <variant>

#include "base/command_args.hpp"
#include "src/lib/greet.hpp"
#include "src/lib/program_commands.hpp"

namespace halvo {
namespace {

void send_through_channel(const ProgramServices& services, const Invoke& invoke) {
  auto channel = services.channels->channel_argument(invoke, "channel");
  if (!channel) return invoke.responder.error(channel.error());
  auto count = u32_argument(invoke.command, "count", invoke.request->body);
  if (!count) return invoke.responder.error(count.error());
  auto size = u32_argument(invoke.command, "size", invoke.request->body);
  if (!size) return invoke.responder.error(size.error());
  std::thread([channel = std::move(channel).value(), count = *count, size = *size, responder = invoke.responder] {
    const std::string bytes(size, '\x5a');
    for (std::uint32_t i = 0; i < count; ++i) channel.send_raw(bytes);
    responder.ok(nullptr);
  }).detach();
}

bool handle_bench_command(const ProgramServices& services, Invoke& invoke) {
  if (invoke.command == "bench_channel") {
    send_through_channel(services, invoke);
    return true;
  }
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

CommandHandler program_command_handler(const ProgramServices& services) {
  return [services](Invoke& invoke) { return handle_bench_command(services, invoke); };
}

std::vector<std::string> program_extra_permissions() { return {}; }

}  // namespace halvo
