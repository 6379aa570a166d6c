/*
 * Turns one named member of a call's body into a typed value, or into an error text that names
 * both the command and the argument. The text and u32 readers fetch the member through
 * argument_value, pass its error on as it is, and then check the JSON type themselves, so a member
 * that is null counts as present and fails there with a type error. optional_argument reports no
 * errors and answers null instead. Nothing is converted between JSON types: the string "5" is not
 * accepted as a number.
 */
#include "base/command_args.hpp"

namespace halvo {
namespace {

Error wrap(const std::string& command, const std::string& key, const std::string& error) {
  return Error{"invalid args `" + key + "` for command `" + command + "`: " + error};
}

}  // namespace

Error argument_error(const std::string& command, const std::string& key, const std::string& cause) {
  return wrap(command, key, cause);
}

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
      return "string " + value.dump();
    default:
      return "bytes";
  }
}

Result<const nlohmann::json*> argument_value(const std::string& command, const std::string& key,
                                      const InvokeBody& body) {
  if (key.empty()) {
    return wrap(command, key,
                "command " + command + " has an argument with no name with a non-optional value");
  }
  // Tested before the std::get below, which throws when the variant holds the other type.
  if (std::holds_alternative<RawBytes>(body)) {
    return wrap(command, key,
                "command " + command + " expected a value for key " + key +
                    " but the IPC call used a bytes payload");
  }
  const auto& json = std::get<nlohmann::json>(body);
  // An array or a bare value has no keys, so it ends in the same missing-key error as an object
  // without the member.
  if (json.is_object()) {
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
  return member.get<std::string>();
}

Result<std::uint32_t> u32_argument(const std::string& command, const std::string& key,
                                   const InvokeBody& body) {
  auto value = argument_value(command, key, body);
  if (!value) return Error{value.error()};
  const nlohmann::json& member = **value;
  // The limit is checked at 64 bits because the cast alone would turn 4294967296 into 0. The JSON
  // parser stores non-negative integers as unsigned, so parsed values up to 4294967295 return
  // here.
  if (member.is_number_unsigned() && member.get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(member.get<std::uint64_t>());
  }
  // A value built in code rather than parsed may hold a non-negative number
  // as signed.
  if (member.is_number_integer() && !member.is_number_unsigned() && member.get<std::int64_t>() >= 0 &&
      member.get<std::int64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(member.get<std::int64_t>());
  }
  // is_number_integer holds for signed and unsigned alike, so -1 and 4294967296 are both reported
  // as a bad value, while 5.0 is a float and gets the type error.
  if (member.is_number_integer()) {
    return wrap(command, key, "invalid value: integer `" + member.dump() + "`, expected u32");
  }
  if (member.is_number_unsigned()) {
    return wrap(command, key, "invalid value: integer `" + member.dump() + "`, expected u32");
  }
  return wrap(command, key, "invalid type: " + describe_json_value(member) + ", expected u32");
}

const nlohmann::json& optional_argument(const std::string& key, const InvokeBody& body) {
  // Static because a reference to it is returned. Callers cannot tell a missing member from one
  // that is null.
  static const nlohmann::json null_value;
  const auto* json = std::get_if<nlohmann::json>(&body);
  if (!json || !json->is_object()) return null_value;
  auto it = json->find(key);
  return it == json->end() ? null_value : *it;
}

}  // namespace halvo
