#pragma once
// The secondary wire: the invoke message a page posts as text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::bridge {

inline constexpr const char* kInvokeKeyField = "__SHELL_INVOKE_KEY__";

struct InvokeMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  nlohmann::json payload;
  shell::Headers headers;
  bool custom_protocol_ipc_blocked = false;
  std::string invoke_key;
  // Set when the envelope could be read but the payload nests too deeply
  // to be read; the call is then answered with this error.
  std::optional<std::string> payload_error;
  bool operator==(const InvokeMessage&) const = default;
};

// Reads {cmd, callback, error, payload, options?, __SHELL_INVOKE_KEY__}, or
// the same six fields as an array in that order.
Result<InvokeMessage> parse_invoke_message(std::string_view text);

// The same with the full JSON reader only, which also words the errors. It
// refuses a message whose payload nests too deeply as a whole.
Result<InvokeMessage> parse_invoke_message_json(std::string_view text);

}  // namespace halvo::bridge
