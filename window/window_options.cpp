/*
 * Reads a page's JSON options into a window configuration, starting from the defaults passed in.
 * Small typed readers each fetch one key: an absent or null key leaves the target as it was, and a
 * wrong type or range gives an error naming the key. read_window_options runs them in a fixed
 * order and returns at the first error, so a page learns of one problem at a time.
 */
#include "window/window_options.hpp"

#include <cmath>

#include "base/command_args.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;

// Window sizes and positions a page may ask for, in logical pixels.
constexpr double kMaxExtent = 100000;

Error option_error(const std::string& key, const std::string& expected, const json& value) {
  return Error{"invalid window option `" + key + "`: expected " + expected + ", got " + describe_json_value(value)};
}

Result<void> read_bool(const json& options, const char* key, bool& out) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  // Nothing is converted: 1 or the text "true" is refused.
  if (!found->is_boolean()) return option_error(key, "a boolean", *found);
  out = found->get<bool>();
  return {};
}

// A finite number within the range, or null / absent for none.
Result<void> read_number(const json& options, const char* key, double low, double high, std::optional<double>& out) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  if (!found->is_number()) return option_error(key, "a number", *found);
  double value = found->get<double>();
  if (!std::isfinite(value) || value < low || value > high) {
    // The bounds passed in are whole numbers, so the casts lose nothing: a width of 0 is told to
    // be a number from 1 to 100000. Both bounds are themselves accepted.
    return option_error(key, "a number from " + std::to_string(static_cast<long long>(low)) + " to " +
                                 std::to_string(static_cast<long long>(high)),
                        *found);
  }
  out = value;
  return {};
}

Result<void> read_text(const json& options, const char* key, std::optional<std::string>& out) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  if (!found->is_string()) return option_error(key, "a string", *found);
  out = found->get<std::string>();
  return {};
}

}  // namespace

bool valid_label(const std::string& label) {
  if (label.empty() || label.size() > 128) return false;
  // The check goes byte by byte, and the limit of 128 counts bytes. A letter outside ASCII fails
  // because its UTF-8 bytes are all above 127; `main-2` passes, `my window` fails at the space.
  for (unsigned char c : label) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// The configuration is taken by value, so an error part way through leaves the caller's defaults
// untouched.
Result<shell::WindowConfig> read_window_options(const json& options, shell::WindowConfig config) {
  if (!options.is_object()) return Error{"invalid window options: expected an object, got " + describe_json_value(options)};

  std::optional<std::string> label;
  if (auto read = read_text(options, "label", label); !read) return Error{read.error()};
  // The only required option: a label already in config is not used as a fallback.
  if (!label) return Error{"invalid window options: missing field `label`"};
  if (!valid_label(*label)) {
    return Error{"invalid window label `" + *label +
                 "`: use 1 to 128 letters, digits or the characters -, /, : and _"};
  }
  config.label = *label;

  std::optional<std::string> url;
  if (auto read = read_text(options, "url", url); !read) return Error{read.error()};
  if (url) {
    // An absolute address stays as it is; anything else is a path inside
    // the application.
    bool absolute = url->find("://") != std::string::npos || url->rfind("about:", 0) == 0 ||
                    url->rfind("data:", 0) == 0;
    // `settings.html` becomes an AppPath; `about:blank` has no `://` and counts as external
    // through its prefix.
    if (absolute) {
      config.url = shell::ExternalUrl{*url};
    } else {
      config.url = shell::AppPath{*url};
    }
  }

  std::optional<std::string> title;
  if (auto read = read_text(options, "title", title); !read) return Error{read.error()};
  if (title) config.title = *title;
  std::optional<std::string> user_agent;
  if (auto read = read_text(options, "userAgent", user_agent); !read) return Error{read.error()};
  if (user_agent) config.user_agent = user_agent;

  // These two fields are plain numbers while read_number fills an optional, so they pass through
  // temporaries and are overwritten only when given. The minimum of 1 refuses a window without
  // extent.
  std::optional<double> width, height;
  for (auto [key, out] : {std::pair{"width", &width}, std::pair{"height", &height}}) {
    if (auto read = read_number(options, key, 1, kMaxExtent, *out); !read) return Error{read.error()};
  }
  if (width) config.width = *width;
  if (height) config.height = *height;
  // These fields are optionals themselves, so they are filled directly and an absent key keeps the
  // inherited value. Unlike width and height, 0 is accepted.
  for (auto [key, out] : {std::pair{"minWidth", &config.min_width}, std::pair{"minHeight", &config.min_height},
                          std::pair{"maxWidth", &config.max_width}, std::pair{"maxHeight", &config.max_height}}) {
    if (auto read = read_number(options, key, 0, kMaxExtent, *out); !read) return Error{read.error()};
  }
  // Negative positions are allowed because a monitor left of or above the primary one has negative
  // coordinates.
  for (auto [key, out] : {std::pair{"x", &config.x}, std::pair{"y", &config.y}}) {
    if (auto read = read_number(options, key, -kMaxExtent, kMaxExtent, *out); !read) return Error{read.error()};
  }

  // Pairs each key with the field it sets, so a further boolean option needs only a row here. The
  // pointers refer to the local config and stay valid through the loop.
  const std::pair<const char*, bool*> flags[] = {
      {"center", &config.center},           {"resizable", &config.resizable},
      {"maximizable", &config.maximizable}, {"minimizable", &config.minimizable},
      {"closable", &config.closable},       {"fullscreen", &config.fullscreen},
      {"focus", &config.focus},             {"maximized", &config.maximized},
      {"visible", &config.visible},         {"decorations", &config.decorations},
      {"alwaysOnTop", &config.always_on_top}, {"alwaysOnBottom", &config.always_on_bottom},
      {"skipTaskbar", &config.skip_taskbar}, {"dragDropEnabled", &config.drag_drop_enabled},
  };
  for (const auto& [key, out] : flags) {
    if (auto read = read_bool(options, key, *out); !read) return Error{read.error()};
  }

  std::optional<std::string> theme;
  if (auto read = read_text(options, "theme", theme); !read) return Error{read.error()};
  if (theme) {
    if (*theme == "light") {
      config.theme = shell::Theme::Light;
    } else if (*theme == "dark") {
      config.theme = shell::Theme::Dark;
    } else {
      // Indexing a const object requires the key to exist; it does, because theme was just read
      // from it.
      return option_error("theme", "\"light\" or \"dark\"", options["theme"]);
    }
  }
  return config;
}

}  // namespace halvo::window
