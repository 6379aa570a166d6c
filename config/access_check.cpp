/*
 * Decides whether a page may call a command. The caller's origin is classified first, because the
 * access table matches grants by it, and a call is refused only where the check applies and no
 * grant matched.
 */
#include "config/access_check.hpp"

#include "base/invoke.hpp"

namespace halvo::config {

AccessDecision check_access(const Context& context, const SchemeRegistry& schemes,
                            CustomSchemeForm form, const AccessQuery& query) {
  Origin origin = classify_origin(query.origin, context.frontend.frontend_dist, schemes, form);
  std::optional<std::vector<Grant>> grants;
  if (context.access_table) {
    grants = context.access_table->resolve(std::string(query.command), query.window_label,
                                           query.webview_label, origin);
  }
  bool plugin_command = query.command.starts_with("plugin:");
  bool manifest = context.access_table && context.access_table->app_manifest;
  bool applies = (plugin_command || !origin.local || manifest) && query.command != kChannelFetchCommand;
  // Without a table there are never grants, so whatever the check covers is refused.
  if (applies && !grants) return {true, {}};
  return {false, grants ? std::move(*grants) : std::vector<Grant>{}};
}

}  // namespace halvo::config
