#pragma once
// Whether a page may call a command.
#include "bridge/invoke.hpp"
#include "config/context.hpp"

namespace halvo::config {

// A page is the application's own when it is served from the front-end
// address: same scheme, host and port.
bool is_local_origin(const Url& origin, const Context& context);

// The access check of a call: lets the application's own pages through.
bool access_check_allows(const Context& context, const bridge::InvokeRequest& request);

}  // namespace halvo::config
