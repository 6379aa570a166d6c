#pragma once
// The options a page gives for a window or web view it creates, read into
// the window shell's window record.
#include <string>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"
#include "shell/window_config.hpp"

namespace halvo::window {

// Reads `options` (camel-case keys: label, url, title, width, height,
// minWidth, minHeight, maxWidth, maxHeight, x, y, center, resizable,
// maximizable, minimizable, closable, fullscreen, focus, maximized, visible,
// decorations, alwaysOnTop, alwaysOnBottom, skipTaskbar, theme, userAgent,
// dragDropEnabled) over `defaults`. Keys it does not know are left alone;
// a known key of the wrong type or out of range is an error naming it.
Result<shell::WindowConfig> read_window_options(const nlohmann::json& options, shell::WindowConfig defaults);

// Whether a label is usable: 1 to 128 characters, each a letter, a digit,
// or one of `-`, `/`, `:`, `_`.
bool valid_label(const std::string& label);

}  // namespace halvo::window
