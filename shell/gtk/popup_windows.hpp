#pragma once
// Windows a page opens with window.open(): each a top-level window of the
// program with a web view of its own, related to its opener's (the same
// web process and session, so cookies, storage and window.opener work both
// ways), sized by the features the page asked for, titled by its page and
// closed by its page's window.close(). A pop-up gets nothing of the bridge:
// no page scripts, no message handler, and its custom-scheme requests find
// no handler, whatever origin it shows.
//
// The engine's own rule decides whether a script may open a window at all
// (only in answer to the user's gesture); on top of it a main web view and
// the pop-ups it led to have at most kMaxPopupWindows open at a time. A
// mailto: or tel: address is handed to the desktop instead, as a link is.
// The pop-ups close with the main web view.
#include <webkit2/webkit2.h>

#include <cstddef>

namespace halvo::shell::gtk {

inline constexpr std::size_t kMaxPopupWindows = 20;

void allow_popup_windows(WebKitWebView* main_view);

}  // namespace halvo::shell::gtk
