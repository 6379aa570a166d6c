// Drives the event command set and channel arguments with arbitrary call
// bodies, as pages send them: every command answers exactly once, nothing
// throws out, and every script the bus asks a page to evaluate is valid
// UTF-8. Input: the first byte picks the command, the rest is the body's
// JSON text (an unreadable body is tried as a channel argument's text).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "base/utf8.hpp"
#include "bridge/channel.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/event_name.hpp"
#include "bridge/event_plugin.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

bool valid_utf8(const std::string& text) { return halvo::utf8_lossy(text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kCommands[] = {"listen", "unlisten", "emit", "emit_to", "nothing"};
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string command = kCommands[static_cast<unsigned char>(input[0]) % 5];
  std::string_view body_text = input.substr(1);

  (void)halvo::bridge::is_valid_event_name(body_text);
  auto body = halvo::read_json(body_text);
  if (!body) {
    (void)halvo::bridge::parse_channel_argument(nlohmann::json(halvo::utf8_lossy(body_text)));
    return 0;
  }
  (void)halvo::bridge::parse_channel_argument(*body);
  (void)halvo::bridge::event_target_from_json(*body);

  auto bus = std::make_shared<halvo::bridge::EventBus>();
  int scripts = 0;
  bus->set_sink([&](const std::string&, std::optional<halvo::shell::DocumentId>, std::string script) {
    CHECK(valid_utf8(script));
    ++scripts;
  });
  // A listener of every kind, so that emits find someone to deliver to.
  bus->listen("main", 1, "e", halvo::bridge::EventTarget::any(), 7);
  auto plugin = halvo::bridge::event_plugin_definition(bus);

  auto request = std::make_shared<halvo::InvokeRequest>();
  request->cmd = "plugin:event|" + command;
  request->body = std::move(*body);
  request->webview_label = "main";
  request->window_label = "main";
  request->document = 1;
  int answers = 0;
  halvo::Responder responder([&](halvo::InvokeResponse response) {
    CHECK(valid_utf8(response.data));
    ++answers;
  });
  halvo::Invoke invoke{request, command, responder, {}};
  bool known = plugin.handler(invoke);
  CHECK(known == (command != "nothing"));
  CHECK(answers == (known ? 1 : 0));
  return 0;
}
