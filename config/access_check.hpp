#pragma once
// The access check in the call path: classifies the caller's origin and
// resolves the command against the access table.
#include <string>
#include <string_view>
#include <vector>

#include "base/grant.hpp"
#include "base/url.hpp"
#include "config/access_table.hpp"
#include "config/context.hpp"
#include "config/origin.hpp"

namespace halvo::config {

// Who calls what: the full command name, the labels of the calling web
// view and of its window, and the URL of the calling page.
struct AccessQuery {
  std::string_view command;
  const std::string& window_label;
  const std::string& webview_label;
  const Url& origin;
};

struct AccessDecision {
  bool refused = false;       // the call must be rejected
  std::vector<Grant> grants;  // the matching grants, when resolution allowed it
};

// The check applies to plugin commands (but never to the channel fetch
// command), to every call from a remote page, and to program commands when
// the program declares permissions of its own.
AccessDecision check_access(const Context& context, const SchemeRegistry& schemes,
                            CustomSchemeForm form, const AccessQuery& query);

inline std::string access_denied_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace halvo::config
