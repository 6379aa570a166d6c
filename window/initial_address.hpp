#pragma once
// The first address a web view loads.
#include <string>

#include "base/url.hpp"
#include "shell/result.hpp"
#include "shell/window_config.hpp"

namespace halvo::window {

// An application path is resolved against the application's base address,
// except "index.html", which loads the base itself; an absolute URL is
// loaded as given, but a data: URL is refused.
Result<std::string> resolve_initial_address(const shell::WebviewUrl& url,
                                            const Url& base);

}  // namespace halvo::window
