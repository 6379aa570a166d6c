#pragma once
// The answers to what pages ask the user for (camera, microphone, screen,
// location, clipboard, notifications, ...), through each web view's
// "permission-request" signal.
//
// Only the front-end's own pages may ask. A request is attributed to the
// document showing in the web view's main frame when it arrives (the engine
// names no requesting frame; a frame of another origin reaches this point
// only when the front-end's page delegated the feature to it with the
// frame's `allow` attribute). A request from any other origin, and one of a
// kind this program does not know, is denied without asking. The front-end's
// requests are answered from the user's earlier answers when there are
// some, and otherwise asked in a bar above the web view, one at a time; a
// bounded number wait their turn and more are denied at once. A request
// whose document has gone when its turn comes is dropped (denied unasked).
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace halvo::shell::gtk {

// Asks the user for the front-end's requests of a main web view, keeping
// answers in the profile folder.
void ask_permission_requests(WebKitWebView* view, const WebViewOptions& options);

// Denies every request of a web view without asking (pop-up windows).
void deny_permission_requests(WebKitWebView* view);

}  // namespace halvo::shell::gtk
