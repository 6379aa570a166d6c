#pragma once
// The colour of a window's title bar: dark or light after the desktop's
// preference, drawn by the desktop window manager.
#include <windows.h>

#include <optional>

#include "shell/window_config.hpp"

namespace halvo::shell::win32 {

// What the system says about its theme and itself.
struct ThemeFacts {
  // HKCU\...\Themes\Personalize\AppsUseLightTheme; nothing when unreadable.
  std::optional<DWORD> apps_use_light_theme;
  // uxtheme's own dark-mode preference (its export by ordinal 132); false
  // where the export is missing.
  bool system_prefers_dark = false;
  bool high_contrast = false;
  DWORD major_version = 0, minor_version = 0, build = 0;
};

// The attribute that sets a dark title bar, and its value.
struct TitleBarChoice {
  DWORD attribute = 0;
  bool dark = false;
  bool operator==(const TitleBarChoice&) const = default;
};

// Whether the desktop prefers dark: the registry value when it can be
// read, uxtheme's answer otherwise; high contrast keeps it light.
bool prefers_dark(const ThemeFacts& facts);

// Nothing before Windows 10 build 17763 (the title bar stays as the system
// draws it); attribute 19 before build 18986, 20 from it on. A window with a
// theme of its own takes that one, except that high contrast keeps it light.
std::optional<TitleBarChoice> decide_title_bar(const ThemeFacts& facts, std::optional<Theme> window_theme);

// The facts as the running system gives them.
ThemeFacts read_theme_facts();

// Applies the choice to the window (a failure is ignored) and redraws its
// title bar when `redraw`. Returns whether the title bar is dark.
bool apply_title_bar(HWND window, std::optional<Theme> window_theme, bool redraw);

}  // namespace halvo::shell::win32
