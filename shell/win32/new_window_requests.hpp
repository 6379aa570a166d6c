#pragma once
// Windows a page asks for (window.open, a link with a target): the runtime
// opens its own pop-up window, which gets none of the program's scripts,
// message handler or scheme filters, so a pop-up has no bridge whatever its
// origin. The program steps in only for mailto: and tel: addresses, which
// go to the desktop's handler as links to them do, and no window opens.
#include "shell/win32/webview2/abi.hpp"

namespace halvo::shell::win32 {

HRESULT route_new_window_request(wv2::ICoreWebView2NewWindowRequestedEventArgs* args) noexcept;

}  // namespace halvo::shell::win32
