// Feeds arbitrary texts to the secondary wire's message parser and turns
// what parses into reply scripts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/invoke_message.hpp"
#include "bridge/result_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = halvo::bridge::parse_invoke_message(text);
  if (message) {
    auto json = message->payload.dump();
    halvo::bridge::run_callback_script(message->callback,
                                       halvo::bridge::json_value_expression(json, 64));
  }
  return 0;
}
