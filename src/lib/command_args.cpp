/*
 * Reads one named argument out of a call's body and turns each failure into an error text naming
 * the key and the command. text_argument finds the value through argument_value, then checks its
 * type, using describe_json_value to say what was found instead.
 */
#include "src/lib/command_args.hpp"

namespace halvo {
namespace {

Error wrap(const std::string& command, const std::string& key, const std::string& error) {
  return Error{"invalid args `" + key + "` for command `" + command + "`: " + error};
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case T::number_integer:
    case T::number_unsigned:
      return "integer `" + value.dump() + "`";
    case T::number_float:
      // The JSON writer prints the shortest text that reads back as the
      // same number.
      return "floating point `" + value.dump() + "`";
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::string:
      // dump() adds the quotes and escapes itself, which is why this case has no backticks.
      return "string " + value.dump();
    default:
      return "bytes";
  }
}

// The pointer leads into body, so it is valid only while the body lives unchanged.
Result<const nlohmann::json*> argument_value(const std::string& command, const std::string& key,
                                      const InvokeBody& body) {
  if (key.empty()) {
    return wrap(command, key,
                "command " + command + " has an argument with no name with a non-optional value");
  }
  if (std::holds_alternative<RawBytes>(body)) {
    return wrap(command, key,
                "command " + command + " expected a value for key " + key +
                    " but the IPC call used a bytes payload");
  }
  const auto& json = std::get<nlohmann::json>(body);
  if (json.is_object()) {
    // A key that is present with the value null counts as found, so text_argument reports it as
    // "invalid type: null" and not as missing. A body that is not an object falls through to the
    // missing-key error.
    if (auto it = json.find(key); it != json.end()) return &*it;
  }
  return wrap(command, key, "command " + command + " missing required key " + key);
}

Result<std::string> text_argument(const std::string& command, const std::string& key,
                                  const InvokeBody& body) {
  auto value = argument_value(command, key, body);
  if (!value) return Error{value.error()};
  const nlohmann::json& member = **value;
  if (!member.is_string()) {
    return wrap(command, key, "invalid type: " + describe_json_value(member) + ", expected a borrowed string");
  }
  // Returns a copy, which may outlive the body.
  return member.get<std::string>();
}

}  // namespace halvo
