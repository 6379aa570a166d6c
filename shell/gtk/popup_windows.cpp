#include "shell/gtk/popup_windows.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "shell/desktop.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/permission_requests.hpp"
#include "shell/gtk/view_features.hpp"
#include "shell/gtk/web_notifications.hpp"

namespace halvo::shell::gtk {
namespace {

// The size of a pop-up whose page asked for none, and the smallest side one
// may have, in logical pixels.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;
constexpr int kMinSide = 100;

// The pop-ups of one main web view, however long their chain of openers.
// Lives as long as the main web view's "destroy" handler, which closes them.
class PopupFamily {
 public:
  PopupFamily() = default;
  PopupFamily(const PopupFamily&) = delete;
  PopupFamily& operator=(const PopupFamily&) = delete;
  ~PopupFamily() { close_all(); }

  // A new web view related to `opener`, in a window not yet shown; null
  // when the family has as many pop-ups as it may.
  GtkWidget* open(WebKitWebView* opener);

  void forget(GtkWidget* window) { std::erase(windows_, window); }

  void close_all() {
    std::vector<GtkWidget*> windows;
    windows.swap(windows_);
    for (GtkWidget* window : windows) {
      g_signal_handlers_disconnect_by_data(window, this);
      gtk_widget_destroy(window);
    }
  }

 private:
  std::vector<GtkWidget*> windows_;  // top-level windows, each destroyed here or by its page
};

// The work area of the monitor the pop-up will most likely show on.
GdkRectangle work_area(GtkWidget* window) {
  GdkRectangle area{0, 0, 1280, 1024};
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

void on_ready_to_show(WebKitWebView* view, gpointer data) noexcept {
  guarded("showing a pop-up window", [&] {
    auto* window = GTK_WINDOW(data);
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
    GdkRectangle area = work_area(GTK_WIDGET(window));
    // The size the page asked for, kept within the screen's work area.
    if (asked.width > 0 && asked.height > 0) {
      int width = std::clamp(asked.width, kMinSide, std::max(kMinSide, area.width));
      int height = std::clamp(asked.height, kMinSide, std::max(kMinSide, area.height));
      gtk_window_resize(window, width, height);
    }
    if (asked.x != 0 || asked.y != 0) {
      gtk_window_move(window, std::clamp(asked.x, area.x, area.x + std::max(0, area.width - kMinSide)),
                      std::clamp(asked.y, area.y, area.y + std::max(0, area.height - kMinSide)));
    } else {
      gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_window_present(window);
  });
}

void on_close(WebKitWebView*, gpointer data) noexcept {
  guarded("closing a pop-up window", [&] { gtk_widget_destroy(GTK_WIDGET(data)); });
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
  guarded("titling a pop-up window", [&] {
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(data), title ? title : "");
  });
}

void on_window_destroyed(GtkWidget* window, gpointer data) noexcept {
  static_cast<PopupFamily*>(data)->forget(window);
}

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) noexcept {
  GtkWidget* made = nullptr;
  guarded("opening a pop-up window", [&] {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && is_desktop_address(uri)) {
      open_on_desktop_soon(uri);
      return;
    }
    made = static_cast<PopupFamily*>(data)->open(opener);
  });
  return made;
}

GtkWidget* PopupFamily::open(WebKitWebView* opener) {
  if (windows_.size() >= kMaxPopupWindows) return nullptr;
  // A content manager of its own, with no scripts and no message handler.
  auto content = adopt(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                                            content.get(), "settings", webkit_web_view_get_settings(opener),
                                            nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
  // The window takes over the new (floating) web view.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  windows_.push_back(window);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), window);
  g_signal_connect(view, "close", G_CALLBACK(on_close), window);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  add_view_features(view);
  download_what_cannot_be_shown(view);
  show_downloads_with_opener(view, opener);
  // The pop-up's notifications go where the main view's go (else the engine
  // would show them its own way); the same permissions hold in the context
  // the pop-up shares with its opener.
  route_web_notifications(view);
  // Only the main window's front-end may use the camera, location, ...
  deny_permission_requests(view);
  return GTK_WIDGET(view);
}

void on_main_view_destroyed(GtkWidget*, gpointer data) noexcept {
  guarded("closing pop-up windows", [&] { static_cast<PopupFamily*>(data)->close_all(); });
}

void delete_family(gpointer data, GClosure*) { delete static_cast<PopupFamily*>(data); }

}  // namespace

void allow_popup_windows(WebKitWebView* main_view) {
  auto* family = new PopupFamily();
  g_signal_connect_data(main_view, "create", G_CALLBACK(on_create), family, nullptr, GConnectFlags{});
  // The last handler to go deletes the family: "destroy" runs first and
  // closes the pop-ups; the engine's handlers are disconnected after it.
  g_signal_connect_data(main_view, "destroy", G_CALLBACK(on_main_view_destroyed), family, delete_family,
                        GConnectFlags{});
}

}  // namespace halvo::shell::gtk
