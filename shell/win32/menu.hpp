#pragma once
// Internal to the Windows backend: how menu choices and menu shortcuts
// reach the items of shell/menu.hpp. Main thread only.
//
// A window that shows a menu (as its menu bar or as a pop-up) is subclassed
// by menu.cpp, which takes the WM_COMMAND messages of its items
// before the window procedure sees them; the window procedure may still
// hand any WM_COMMAND to dispatch_menu_command (it answers false for
// commands that are not a menu item's).
#include <windows.h>

#include <cstdint>
#include <functional>

#include "shell/menu.hpp"

namespace halvo::shell::win32 {

// Runs the item whose command this is, chosen in `window`: a check item's
// mark flips, a predefined item does its work on the window, then the
// item's handler runs. False when no live, enabled item has the command.
// Never throws.
bool dispatch_menu_command(HWND window, UINT command_id);

// Runs the enabled item of the window's menu bar whose shortcut this is:
// a virtual-key code and AcceleratorModifier bits. For key presses the web
// view reports itself (the engine takes the keyboard focus in a window of
// its own). False when no item has the shortcut. Never throws.
bool dispatch_menu_shortcut(HWND window, UINT virtual_key, std::uint8_t modifiers);

// The AcceleratorModifier bits of the modifier keys held now (as the
// thread's keyboard state has them).
std::uint8_t held_modifiers();

// For the event loop, before TranslateMessage: a key press in any window of
// a top-level window with a menu bar that matches one of its shortcuts runs
// the item; true when it did (the message is then not dispatched).
bool translate_menu_accelerator(const MSG& message);

// Who carries out the editing items (copy, cut, paste, select all, undo,
// redo) for a window: the web view's host sets one that runs them in the
// page. True when it did. Without one, or when it answers false, the
// focused control gets the standard messages (WM_COPY, WM_CUT, WM_PASTE,
// EM_SETSEL, WM_UNDO, EM_REDO).
using EditCommandHandler = std::function<bool(HWND window, PredefinedMenuItem command)>;
void set_edit_command_handler(EditCommandHandler handler);

// Windows' redo, as the predefined item shows it.
inline constexpr const char* kRedoShortcut = "Ctrl+Y";

// The virtual-key code of a canonical key name (Accelerator::key); 0 for
// a name the keyboard has no key for.
UINT virtual_key_of(const std::string& key);

}  // namespace halvo::shell::win32
