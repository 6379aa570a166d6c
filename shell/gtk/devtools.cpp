// The engine's inspector for a web view, opened and closed on request where
// the web view's settings enable it.
#include "shell/gtk/webview.hpp"

namespace halvo::shell::gtk {

bool GtkShellWebView::devtools_enabled() const {
  return !destroyed_ && webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view_.get()));
}

// The inspector's own web view exists while it is shown.
bool GtkShellWebView::devtools_open() const {
  if (destroyed_) return false;
  return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view_.get())) != nullptr;
}

void GtkShellWebView::toggle_devtools() {
  if (!devtools_enabled()) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  if (devtools_open()) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace halvo::shell::gtk
