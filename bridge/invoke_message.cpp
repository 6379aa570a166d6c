/*
 * Turns the text a page posts into an InvokeMessage, trying a fast reader first and a full JSON
 * parse second. The full parse accepts an object or a six-element array and reduces both to the
 * same six field pointers. These are then checked in one fixed order, so a message with several
 * faults reports the first in that order.
 */
#include "bridge/invoke_message.hpp"

#include "base/json_text.hpp"
#include "bridge/invoke_message_fast.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;

Result<std::uint32_t> callback_field(const json& value, const char* name) {
  // Negative numbers and floating-point ones such as 1.0 are not unsigned in nlohmann::json and
  // are refused. The value is compared as 64 bits because a direct 32-bit read would wrap:
  // 4294967295 passes, 4294967296 does not.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFull) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  return Error{std::string("invalid value for `") + name +
               "`: expected an unsigned 32-bit callback identifier"};
}

// A null counts as absent for the options, the headers and the flag alike, and members with other
// names are ignored. On an error the message may already hold some headers, so the caller must
// drop it.
Result<void> read_options(const json& options, InvokeMessage& message) {
  if (options.is_null()) return {};
  if (!options.is_object()) return Error{"invalid type for `options`: expected an object"};
  if (auto headers = options.find("headers"); headers != options.end() && !headers->is_null()) {
    if (!headers->is_object()) return Error{"invalid type for `options.headers`: expected an object"};
    for (const auto& [name, value] : headers->items()) {
      if (!value.is_string()) {
        return Error{"invalid value for header `" + name + "`: expected a string"};
      }
      message.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (auto blocked = options.find("customProtocolIpcBlocked");
      blocked != options.end() && !blocked->is_null()) {
    if (!blocked->is_boolean()) {
      return Error{"invalid type for `options.customProtocolIpcBlocked`: expected a boolean"};
    }
    message.custom_protocol_ipc_blocked = blocked->get<bool>();
  }
  return {};
}

// The fields in order, whichever form the message took; options may be absent.
// The payload is moved out of the parsed message, which is dropped after.
Result<InvokeMessage> read_fields(const json* cmd, const json* callback, const json* error,
                                  json* payload, const json* options, const json* key) {
  struct Required {
    const json* value;
    const char* name;
  };
  // Presence is checked for all required fields before any type, so a numeric cmd with no payload
  // reports the missing payload. A payload of JSON null is present: its pointer is not null.
  for (auto [value, name] : {Required{cmd, "cmd"}, Required{callback, "callback"},
                             Required{error, "error"}, Required{payload, "payload"},
                             Required{key, kInvokeKeyField}}) {
    if (!value) return Error{std::string("missing field `") + name + "`"};
  }
  InvokeMessage message;
  if (!cmd->is_string()) return Error{"invalid type for `cmd`: expected a string"};
  message.cmd = cmd->get<std::string>();
  auto success = callback_field(*callback, "callback");
  if (!success) return Error{success.error()};
  message.callback = *success;
  auto failure = callback_field(*error, "error");
  if (!failure) return Error{failure.error()};
  message.error = *failure;
  message.payload = std::move(*payload);
  if (options) {
    if (auto read = read_options(*options, message); !read) return Error{read.error()};
  }
  if (!key->is_string()) return Error{std::string("invalid type for `") + kInvokeKeyField + "`: expected a string"};
  message.invoke_key = key->get<std::string>();
  return message;
}

}  // namespace

// An empty result from the fast reader means only that it did not take the text, not that the text
// is invalid. A message it does return may carry payload_error instead of a payload.
Result<InvokeMessage> parse_invoke_message(std::string_view text) {
  // Most messages come from the bridge's own script in its usual shape; a
  // small reader takes those without building a JSON tree of the envelope.
  if (auto fast = read_invoke_message_fast(text)) return std::move(*fast);
  return parse_invoke_message_json(text);
}

Result<InvokeMessage> parse_invoke_message_json(std::string_view text) {
  // The envelope adds one level above the payload.
  auto read = read_json(text, kMaxJsonDepth + 1);
  if (!read) return Error{read.error()};
  json& value = read.value();
  if (value.is_object()) {
    // Gives a null pointer for an absent member, unlike one that holds JSON null. The pointers
    // lead into value, which must outlive the read_fields call.
    auto field = [&](const char* name) -> json* {
      auto it = value.find(name);
      return it == value.end() ? nullptr : &*it;
    };
    return read_fields(field("cmd"), field("callback"), field("error"), field("payload"),
                       field("options"), field(kInvokeKeyField));
  }
  if (value.is_array()) {
    // The array form has no names to tell which field was left out, so unused options must be
    // written as null in the fifth place.
    if (value.size() != 6) {
      return Error{"invalid length " + std::to_string(value.size()) + ", expected 6 fields"};
    }
    return read_fields(&value[0], &value[1], &value[2], &value[3], &value[4], &value[5]);
  }
  return Error{"invalid type: expected an invoke message object or array"};
}

}  // namespace halvo::bridge
