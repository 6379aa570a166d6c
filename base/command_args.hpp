#pragma once
// Taking a named argument out of a call's body, with the texts the page
// receives when that fails.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "base/invoke.hpp"
#include "shell/result.hpp"

namespace halvo {

// Describes a JSON value for a type error: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "sequence", "map" (or "string
// \"...\"").
std::string describe_json_value(const nlohmann::json& value);

// The member `key` of the body, read in place (it lives as long as the
// body). Errors arrive wrapped as "invalid args `key` for command
// `command`: ...".
Result<const nlohmann::json*> argument_value(const std::string& command, const std::string& key,
                                      const InvokeBody& body);
// The member would not outlive a temporary body.
Result<const nlohmann::json*> argument_value(const std::string& command, const std::string& key,
                                             InvokeBody&& body) = delete;

// A text argument: only a JSON string is accepted.
Result<std::string> text_argument(const std::string& command, const std::string& key,
                                  const InvokeBody& body);

// An unsigned 32-bit integer argument (identifiers of callbacks and events).
Result<std::uint32_t> u32_argument(const std::string& command, const std::string& key,
                                   const InvokeBody& body);

// The member `key` of the body, or null when the body has no such member.
const nlohmann::json& optional_argument(const std::string& key, const InvokeBody& body);

// An argument error for a value that was there but could not be read.
Error argument_error(const std::string& command, const std::string& key, const std::string& cause);

}  // namespace halvo
