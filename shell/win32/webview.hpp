#pragma once
// Internal to the Windows backend: the WebView2 web view inside a window's
// web view host.
#include <memory>

#include "shell/shell.hpp"

namespace halvo::shell::win32 {

// Makes a web view in the window's host and starts loading its first
// address; the runtime is known to be present.
Result<std::shared_ptr<WebView>> create_webview2(Window& window, WebViewOptions options, EventLoop& loop);

}  // namespace halvo::shell::win32
