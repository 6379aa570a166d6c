#pragma once
// Creation of the configured windows and their web views when the event
// loop reports Ready.
#include "shell/result.hpp"
#include "shell/shell.hpp"
#include "src/lib/app_state.hpp"

namespace halvo::window {

inline constexpr const char* kMissingRuntimeMessage =
    "Could not find the webview runtime, make sure it is installed";

// Creates every window whose create flag is set, in configuration order.
Result<void> create_configured_windows(AppState& app, shell::EventLoop& loop);

}  // namespace halvo::window
