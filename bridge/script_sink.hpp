#pragma once
// How native code that runs on any thread reaches a page: a script for the
// web view with a label, optionally for one document only (the script is
// dropped when that document is gone).
#include <functional>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace halvo::bridge {

using ScriptSink = std::function<void(const std::string& webview_label, std::optional<shell::DocumentId> document,
                                      std::string script)>;

}  // namespace halvo::bridge
