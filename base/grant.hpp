#pragma once
// One entry of the command access table that allows (or denies) a command,
// as handed to the command with the call so it can ask for its scopes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvo {

struct Grant {
  bool local = true;
  std::string remote_pattern;         // URL pattern of a remote grant
  std::vector<std::string> windows;   // wildcard patterns over window labels
  std::vector<std::string> webviews;  // wildcard patterns over web view labels
  std::optional<std::uint64_t> scope_id;
  bool operator==(const Grant&) const = default;
};

}  // namespace halvo
