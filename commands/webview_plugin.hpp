#pragma once
// The web view command set: the open web views, where one sits in its
// window and how large it is (physical pixels), and the engine's inspector.
// Page modules: bridge/js/api/webview.js and bridge/js/api/webviewWindow.js.
#include "base/invoke.hpp"
#include "commands/window/window_plugin.hpp"

namespace halvo::window {

struct WebviewServices {
  OpenWindows windows;
};

// "webview not found: <label>"
std::string webview_not_found(const std::string& label);

// The answer of internal_toggle_devtools where the configuration leaves the
// inspector off.
inline constexpr const char* kDevtoolsDisabled =
    "the developer tools are disabled for this web view by the program's configuration";

// The command handler of the web view set, for its plugin definition. A
// command names its web view by `label`, or, without one, means the calling
// page's own. Main thread.
CommandHandler webview_command_handler(WebviewServices services);

}  // namespace halvo::window
