#pragma once
// Web contexts (one per profile folder, for the whole run: the engine keeps
// one network process per context) and the custom schemes served on them.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "shell/shell.hpp"

namespace halvo::shell::gtk {

// The context of a profile folder, made the first time it is asked for.
WebKitWebContext* context_for(const std::optional<std::filesystem::path>& profile);

// Registers the web view's schemes that its context does not serve yet.
// Requests are routed to the handler of the web view that made them.
void register_schemes(WebKitWebContext* context, const WebViewOptions& options);

}  // namespace halvo::shell::gtk
