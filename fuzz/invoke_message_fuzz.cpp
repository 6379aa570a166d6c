// Feeds arbitrary texts to the secondary wire's message parser and turns
// what parses into reply scripts. Whatever the small reader for the
// bridge's usual messages takes, the full JSON reader must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_text.hpp"
#include "bridge/invoke_message.hpp"
#include "bridge/invoke_message_fast.hpp"
#include "bridge/result_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto fast = halvo::bridge::read_invoke_message_fast(text)) {
    auto full = halvo::bridge::parse_invoke_message_json(text);
    // A payload too deep to read: the full reader refuses the whole message
    // with the same text.
    if (fast->payload_error) {
      if (full || full.error() != *fast->payload_error) std::abort();
    } else if (!full || !(*fast == full.value())) {
      std::abort();
    }
  }
  auto message = halvo::bridge::parse_invoke_message(text);
  if (message) {
    auto json = halvo::write_json(message->payload);
    halvo::bridge::run_callback_script(message->callback,
                                       halvo::bridge::json_value_expression(json, 64));
  }
  return 0;
}
