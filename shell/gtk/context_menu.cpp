// The page's context menu without the entries a desktop window of the
// program must not offer: opening a link, image, frame or media in a new
// window would make a web view outside the program's control (no pop-up
// cap, no window of the program), and the inspector belongs to builds and
// windows with devtools enabled.
#include <array>
#include <vector>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/view_features.hpp"

namespace halvo::shell::gtk {
namespace {

constexpr std::array kNewWindowActions = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,  WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
};

bool is_refused(WebKitContextMenuAction action, bool devtools) {
  if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return !devtools;
  for (auto refused : kNewWindowActions) {
    if (action == refused) return true;
  }
  return false;
}

// Removes refused items, in submenus too, and the separators that would
// then lead, trail or come twice.
void trim(WebKitContextMenu* menu, bool devtools) {
  std::vector<WebKitContextMenuItem*> kept;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (is_refused(webkit_context_menu_item_get_stock_action(item), devtools)) continue;
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) trim(submenu, devtools);
    kept.push_back(item);
  }
  std::vector<WebKitContextMenuItem*> shown;
  for (auto* item : kept) {
    bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && (shown.empty() || webkit_context_menu_item_is_separator(shown.back()))) continue;
    shown.push_back(item);
  }
  while (!shown.empty() && webkit_context_menu_item_is_separator(shown.back())) shown.pop_back();
  // Removing an item drops the menu's reference: hold each one meanwhile.
  std::vector<GObjectPtr<WebKitContextMenuItem>> held;
  for (auto* item : shown) held.push_back(retain(item));
  webkit_context_menu_remove_all(menu);
  for (auto& item : held) webkit_context_menu_append(menu, item.get());
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) noexcept {
  guarded("trimming the context menu", [&] {
    trim(menu, webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
  });
  return FALSE;  // the engine shows what is left
}

}  // namespace

void trim_context_menu(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace halvo::shell::gtk
