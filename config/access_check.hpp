#pragma once
// The access check in the call path: classifies the caller's origin and
// resolves the command against the access table.
#include <optional>
#include <vector>

#include "bridge/invoke.hpp"
#include "config/access_table.hpp"
#include "config/context.hpp"
#include "config/origin.hpp"

namespace halvo::config {

struct AccessDecision {
  bool refused = false;       // the call must be rejected
  std::vector<Grant> grants;  // the matching grants, when resolution allowed it
};

// The check applies to plugin commands (but never to the channel fetch
// command), to every call from a remote page, and to program commands when
// the program declares permissions of its own.
AccessDecision check_access(const Context& context, const SchemeRegistry& schemes,
                            CustomSchemeForm form, const bridge::InvokeRequest& request,
                            bool plugin_command);

inline std::string access_denied_message(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}

}  // namespace halvo::config
