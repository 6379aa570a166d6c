#include "config/access_check.hpp"

namespace halvo::config {

AccessDecision check_access(const Context& context, const SchemeRegistry& schemes,
                            CustomSchemeForm form, const bridge::InvokeRequest& request,
                            bool plugin_command) {
  Origin origin = classify_origin(request.origin, context.frontend.frontend_dist, schemes, form);
  std::optional<std::vector<Grant>> grants;
  if (context.access_table) {
    grants = context.access_table->resolve(request.cmd, request.window_label,
                                           request.webview_label, origin);
  }
  bool manifest = context.access_table && context.access_table->app_manifest;
  bool applies = (plugin_command || !origin.local || manifest) && request.cmd != bridge::kChannelFetchCommand;
  if (applies && !grants) return {true, {}};
  return {false, grants ? std::move(*grants) : std::vector<Grant>{}};
}

}  // namespace halvo::config
