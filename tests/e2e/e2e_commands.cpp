// The program's commands in the end-to-end build: the product's, plus
// `test_echo`, which answers with the call's body unchanged so the tests
// can send results of any size and kind back through both wires, and
// `test_echo_later`, which answers the same from another thread after
// `after_ms` milliseconds, as commands that finish in the background do,
// and `test_channel`, which sends messages of the sizes asked for through a
// page-created channel from another thread, then lets the channel go.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/command_args.hpp"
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

// messages: [{ "raw": bool, "size": n }, ...]. A JSON message is a string
// of n bytes of JSON text in all (the quotes included); a raw one is n bytes
// counting up from 0. Answers null once every message is on its way.
void send_through_channel(const ProgramServices& services, const Invoke& invoke) {
  auto channel = services.channels->channel_argument(invoke, "channel");
  if (!channel) return invoke.responder.error(channel.error());
  const auto& messages = optional_argument("messages", invoke.request->body);
  if (!messages.is_array()) return invoke.responder.error("messages must be a list");
  std::vector<std::pair<bool, std::size_t>> plan;
  for (const auto& m : messages) {
    if (!m.is_object() || !m.value("size", nlohmann::json()).is_number_unsigned()) {
      return invoke.responder.error("each message needs a size");
    }
    plan.emplace_back(m.value("raw", false), m["size"].get<std::size_t>());
  }
  std::thread([channel = std::move(channel).value(), plan, responder = invoke.responder] {
    for (const auto& [raw, size] : plan) {
      if (raw) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i & 0xFF);
        channel.send_raw(std::move(bytes));
      } else {
        channel.send_json("\"" + std::string(size >= 2 ? size - 2 : 0, 'x') + "\"");
      }
    }
    responder.ok(nullptr);
  }).detach();
}

}  // namespace

CommandHandler program_command_handler(const ProgramServices& services) {
  return [services](Invoke& invoke) {
    if (invoke.command == "test_channel") {
      send_through_channel(services, invoke);
      return true;
    }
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

// The tests grant more than the product where a behaviour needs it: the
// permissions listed, comma-separated, in HALVO_E2E_EXTRA_PERMISSIONS.
std::vector<std::string> program_extra_permissions() {
  std::vector<std::string> out;
  const char* list = std::getenv("HALVO_E2E_EXTRA_PERMISSIONS");
  std::string text = list ? list : "";
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace halvo
