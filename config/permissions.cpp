/*
 * Holds the permissions known to the program and builds the catalogue that the access table is
 * resolved from. A static list names each group's commands and default set; from it every command
 * gets one permission that allows it and one that denies it. The default sets refer to these
 * generated identifiers by text, so commands and sets have to be changed together. The catalogue
 * is built on first use and shared from then on.
 */
#include "config/permissions.hpp"

#include <algorithm>

namespace halvo::config {
namespace {

// The raw form of a group, made of string literals, from which build_catalogue derives the
// permissions.
struct GroupData {
  // What stands before the last colon of an identifier: "core:window" in
  // "core:window:allow-close". Lookup takes the first group with the name, so names must be
  // unique.
  const char* name;
  // The middle part of the full command name, as in "plugin:window|close". Empty for a group
  // without a plugin, whose commands would keep their bare names.
  const char* plugin;
  // A plugin command left out here gets no permission, so no grant can cover it and check_access
  // refuses it.
  std::vector<const char*> commands;  // every command the group governs
  // Either names local to the group, such as "allow-close", or full identifiers that lead to other
  // groups. A misspelt entry matches no permission and is dropped without an error when the set is
  // expanded.
  std::vector<const char*> default_set;
};

// The commands each group governs, and its default set in stored order.
const std::vector<GroupData>& group_data() {
  // "core" has no commands and only gathers the defaults of other groups. Thus "core:default"
  // leads to "core:links:default", then to "allow-take-pending", and so allows
  // "plugin:links|take_pending". Commands outside a default set, such as the window group's
  // "close" or the opener's "open_path", need their permission requested by name.
  static const std::vector<GroupData> data = {
      {"core", "", {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default", "core:links:default"}},
      {"core:app", "app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener", "remove_data_store",
        "remove_listener", "set_app_theme", "set_dock_visibility", "supports_multiple_windows",
        "shell_version", "version"},
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
      {"core:event", "event", {"emit", "emit_to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:links", "links", {"take_pending"}, {"allow-take-pending"}},
      {"core:menu", "menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"},
       {"allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
        "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
        "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
        "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked", "allow-set-checked", "allow-set-icon"}},
      {"core:path", "path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", "resources", {"close"}, {"allow-close"}},
      {"core:tray", "tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview", "webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
        "webview_position", "webview_show", "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window", "window",
       {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
        "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
        "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
        "outer_position", "outer_size", "primary_monitor", "request_user_attention",
        "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top",
        "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
        "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
        "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
        "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
        "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
        "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
        "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
        "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
        "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
       {"allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
        "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
        "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
        "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
        "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
        "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
        "allow-scene-identifier", "allow-internal-toggle-maximize"}},
      {"opener", "opener", {"open_path", "open_url", "reveal_item_in_dir"},
       {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
  };
  return data;
}

// Goes through the groups in stored order and turns each into its default set, a pair of
// permissions per command and, for the opener, a list of URLs.
PermissionCatalogue build_catalogue() {
  PermissionCatalogue catalogue;
  for (const auto& data : group_data()) {
    PermissionGroup group{data.name, data.plugin, {}, {}};
    // The order is kept, because grants enter the access table in the order in which a set is
    // expanded.
    for (const char* id : data.default_set) group.default_set.emplace_back(id);
    for (const char* command : data.commands) {
      // Only the identifier takes dashes. For "set_icon" the permissions are "allow-set-icon" and
      // "deny-set-icon", while the command they list keeps its underscore, as the calls are
      // matched by that name.
      std::string kebab = kebab_case(command);
      group.permissions.push_back({"allow-" + kebab, {command}, {}, {}, {}});
      // No default set names a denying permission, so one takes effect only when requested, for
      // example as "core:window:deny-close". It then outweighs the allowing one for the same
      // origin.
      group.permissions.push_back({"deny-" + kebab, {}, {command}, {}, {}});
    }
    // The opener's default set names "allow-default-urls", which no command produces, so it has to
    // be added by hand.
    if (group.name == "opener") {
      // Governs no command: the URLs the opener may open by default.
      Permission urls{"allow-default-urls", {}, {}, {}, {}};
      for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        // The inner braces make a JSON object with one key, such as {"url": "tel:*"}.
        urls.scope_allow.push_back({{"url", url}});
      }
      // With a scope but no commands, this permission makes resolve_access_table put the URLs in
      // the global scope of the plugin "opener" and file no grant for them.
      group.permissions.push_back(std::move(urls));
    }
    catalogue.push_back(std::move(group));
  }
  return catalogue;
}

}  // namespace

// Changes underscores and nothing else: "is_maximized" becomes "is-maximized". The identifiers in
// the default sets must be spelt in just this way.
std::string kebab_case(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

const PermissionCatalogue& permission_catalogue() {
  // Initialised once, even when several threads come first together. Access tables keep a plain
  // pointer to the catalogue, so it must stay one lasting object and not be returned by value.
  static const PermissionCatalogue catalogue = build_catalogue();
  return catalogue;
}

}  // namespace halvo::config
