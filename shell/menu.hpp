#pragma once
// Native menus: items, submenus, check marks, keyboard shortcuts and icons,
// shown as a pop-up over a window or as a window's menu bar. The backend
// (gtk/menu.cpp) draws them; the accelerator text parser is portable
// (accelerator.cpp). Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::shell {

// --- Keyboard shortcuts ------------------------------------------------------

enum AcceleratorModifier : std::uint8_t {
  kModifierCtrl = 1,
  kModifierAlt = 2,
  kModifierShift = 4,
  kModifierSuper = 8,
};

// A shortcut such as "CmdOrCtrl+Shift+S": modifiers and one key.
struct Accelerator {
  std::uint8_t modifiers = 0;  // AcceleratorModifier bits
  // The key's canonical name: an upper-case letter ("S"), a digit, a
  // punctuation character ("-", "=", ",", ".", "/", ";", "'", "[", "]",
  // "\\", "`", "+"), "F1" to "F24", or one of "Space", "Tab", "Enter",
  // "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
  // "PageDown", "Up", "Down", "Left", "Right", "PrintScreen", "Num0" to
  // "Num9".
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

// Reads "Modifier+...+Key": modifiers and key names are matched without
// regard to case and may have spaces around them. Modifiers: CmdOrCtrl
// (also CommandOrControl, CmdOrControl, CommandOrCtrl) and Ctrl (Control)
// mean Ctrl here; Alt (Option); Shift; Super (Cmd, Command, Meta). Keys:
// the names above, plus the web's key codes ("KeyS", "Digit1", "ArrowUp",
// "Minus", "Equal", "Comma", "Period", "Slash", "Semicolon", "Quote",
// "BracketLeft", "BracketRight", "Backslash", "Backquote", "Plus") and
// "Return", "Esc", "Del", "Numpad0".."Numpad9". "Ctrl++" is Ctrl with the
// plus key. Errors read "invalid accelerator `<text>`: <why>".
Result<Accelerator> parse_accelerator(std::string_view text);

// The canonical text: modifiers in the order Ctrl, Alt, Shift, Super, then
// the key ("Ctrl+Shift+S").
std::string accelerator_text(const Accelerator& accelerator);

// Menu text as GTK shows it with mnemonics: "&File" underlines F ("_File"),
// "&&" is a literal "&", and a literal "_" is doubled.
std::string mnemonic_text(std::string_view text);

// --- Items -------------------------------------------------------------------

enum class MenuItemKind { Menu, Submenu, Normal, Check, Icon, Predefined };

// Items whose look and action the platform defines.
enum class PredefinedMenuItem {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  Services,
  About,
};

// What an About item's dialog shows; empty fields are left out.
struct AboutMetadata {
  std::string name;
  std::string version;
  std::string comments;
  std::string copyright;
  std::string license;
  std::string website;
  std::string website_label;
  std::vector<std::string> authors;
  std::optional<RgbaIcon> icon;
};

struct MenuItemOptions {
  MenuItemKind kind = MenuItemKind::Normal;
  std::string text;  // with "&" mnemonics
  bool enabled = true;
  bool checked = false;  // Check
  std::optional<Accelerator> accelerator;
  std::optional<RgbaIcon> icon;  // Icon, Submenu
  PredefinedMenuItem predefined = PredefinedMenuItem::Separator;
  AboutMetadata about;  // Predefined About
  // Main thread: the user chose the item. A predefined item has done what
  // it does on the window it was chosen in first, except Quit, which only
  // calls this: ending the program is the caller's to do.
  std::function<void()> on_activate;
};

// One native item. An item may sit in several menus at once (the backend
// draws it once in each); changes show everywhere it is.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual MenuItemKind kind() const = 0;
  virtual void set_text(const std::string& text) = 0;
  virtual void set_enabled(bool enabled) = 0;
  // Check items: the mark as the user or set_checked left it.
  virtual bool checked() const = 0;
  virtual void set_checked(bool checked) = 0;
  virtual void set_accelerator(const std::optional<Accelerator>& accelerator) = 0;
  virtual void set_icon(const std::optional<RgbaIcon>& icon) = 0;
  // Menus and submenus: puts `child` at `position` (at most the number of
  // children) or takes the child at `position` out. The caller keeps the
  // tree free of cycles and within its limits.
  virtual void insert(std::shared_ptr<MenuItem> child, std::size_t position) = 0;
  virtual void remove_at(std::size_t position) = 0;
};

// Makes a native item. An item's kind is fixed when it is made.
std::shared_ptr<MenuItem> create_menu_item(MenuItemOptions options);

// A point in a window's client area, in logical or physical pixels.
struct MenuPosition {
  double x = 0;
  double y = 0;
  bool physical = false;
};

// Shows a menu or submenu as a pop-up over the window, at `at`, or where
// the pointer is. Returns once it shows; it closes when the user chooses an
// item or clicks elsewhere.
Result<void> popup_menu(Window& window, const std::shared_ptr<MenuItem>& menu, std::optional<MenuPosition> at);

// Shows a menu as the window's menu bar, above its web view, in place of
// any menu bar it had; null removes the menu bar. Its items' shortcuts work
// while the window has the keyboard focus. Answers the menu it replaced.
Result<std::shared_ptr<MenuItem>> set_window_menu(Window& window, std::shared_ptr<MenuItem> menu);

// The shortcut a predefined item shows, and whether a window's menu bar
// takes its keys. The editing items' are only shown: the web view handles
// those keys itself, and a registered shortcut would take them from the
// page. Redo's keys differ between desktops; each backend gives its own.
struct PredefinedShortcut {
  const char* text;
  bool registered;
};
std::optional<PredefinedShortcut> predefined_shortcut(PredefinedMenuItem item, const char* redo);

// Items of other desktops that have no meaning here: kept in their menus
// (so positions stay the same) but never shown.
bool predefined_item_hidden(PredefinedMenuItem item);

}  // namespace halvo::shell
