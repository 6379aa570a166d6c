#include "config/access_check.hpp"

namespace halvo::config {

bool is_local_origin(const Url& origin, const Context& context) {
  const Url& base = context.frontend.frontend_dist;
  return origin.scheme == base.scheme && origin.host == base.host &&
         origin.port_or_default() == base.port_or_default();
}

bool access_check_allows(const Context& context, const bridge::InvokeRequest& request) {
  return is_local_origin(request.origin, context);
}

}  // namespace halvo::config
