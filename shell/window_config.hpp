/*
 * Plain value types that describe one window before it exists; make_window takes the finished
 * record by const reference. An optional member keeps "not given" apart from a real value such as
 * 0 or false, and a variant holds one of two forms of the same setting. The types do no checking
 * or conversion of their own, so whoever reads a record interprets its numbers and combinations.
 */
#pragma once
// The window shell's window record. Every member's initialiser is what the
// shell assumes when a configuration leaves the key out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace halvo::shell {

// Where a web view starts: a path inside the application (resolved against
// the application's base address) or an absolute URL.
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};
// A type of its own although it also holds one string: AppPath{"a"} and ExternalUrl{"a"} stay
// unequal inside WebviewUrl.
struct ExternalUrl {
  std::string url;
  bool operator==(const ExternalUrl&) const = default;
};
using WebviewUrl = std::variant<AppPath, ExternalUrl>;

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct Position {
  double x = 0, y = 0;
  bool operator==(const Position&) const = default;
};
// Alpha starts at 0 like the colours, so Rgba{255, 0, 0} has no opacity; opaque red is Rgba{255,
// 0, 0, 255}.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};
// Either a plain on/off or a margin kept free at the screen's edge.
using PreventOverflow = std::variant<bool, Position>;

struct WindowEffects {
  std::string effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
  bool operator==(const WindowEffects&) const = default;
};

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  WebviewUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  // Each may be set without the other, and 0 is a real coordinate, so test for presence and not
  // for zero.
  std::optional<double> x, y;
  double width = 800;
  double height = 600;
  // Four separate limits, whereas Win32Window keeps each limit as a width and height pair: a lone
  // min_width needs a height before it can be applied.
  std::optional<double> min_width, min_height, max_width, max_height;
  // Three cases: empty, a bool or a margin. An optional holding false still counts as present, so
  // the bool inside has to be read too.
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Window Shell";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  bool no_redirection_bitmap = false;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<Position> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  bool limit_navigations_to_app_bound_domains = false;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  // Compares every member in order, so a new member joins in by itself but its type must have ==.
  // Doubles compare exactly, and a NaN makes a record unequal to itself.
  bool operator==(const WindowConfig&) const = default;
};

}  // namespace halvo::shell
