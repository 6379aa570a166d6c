#pragma once
// The command line the web view's browser starts with, and the language it
// shows its own texts in and asks pages for.
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace halvo::shell::win32 {

// The window's own arguments when it gives some (used as they are, instead
// of everything else); otherwise the program's: built-in features that
// would leave the window off, media playback without a gesture, and the
// proxy when one is configured ("--proxy-server=<scheme>://<host>:<port>").
std::wstring browser_arguments(const std::optional<std::string>& window_arguments,
                               const std::optional<ProxyServer>& proxy);

// The user's interface language as a locale name ("en-US", or a neutral
// name such as "de"); empty when the system has none to give.
std::wstring user_interface_language();

}  // namespace halvo::shell::win32
