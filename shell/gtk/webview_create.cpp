// Making a web view: its settings, its document-start scripts, the message
// wire (reachable from the main frame's own page only) and the engine's
// signals routed to the GtkShellWebView.
#include <string>

#include "shell/gtk/content_box.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/permission_requests.hpp"
#include "shell/gtk/popup_windows.hpp"
#include "shell/gtk/view_features.hpp"
#include "shell/embedded_file.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_notifications.hpp"
#include "shell/gtk/webview.hpp"

namespace halvo::embedded {
extern const std::span<const halvo::EmbeddedFile> gtk_shell_scripts;
}

namespace halvo::shell::gtk {
namespace {

constexpr const char* kMessageHandlerName = "ipc";

// The order of the files in CMakeLists.txt (folder_input.js, 2, is folder_chooser.cpp's).
enum ShellScript { kWindowIpc = 0, kIpcRelay = 1, kNotificationErrors = 3 };

using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;

void add_script(WebKitUserContentManager* manager, const std::string& source,
                const char* world = nullptr) {
  UserScriptPtr script(
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                     nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

GObjectPtr<WebKitUserContentManager> make_content_manager(const WebViewOptions& options) {
  auto manager = adopt(webkit_user_content_manager_new());
  if (options.on_message) {
    // The relay first, then the page's window.ipc before every other script.
    std::string relay(embedded::gtk_shell_scripts[kIpcRelay].text());
    relay += "(" + std::to_string(options.max_request_body) + ");";
    add_script(manager.get(), relay, kShellWorld);
    add_script(manager.get(), std::string(embedded::gtk_shell_scripts[kWindowIpc].text()));
  }
  add_script(manager.get(), std::string(embedded::gtk_shell_scripts[kNotificationErrors].text()));
  for (const auto& source : options.document_start_scripts) add_script(manager.get(), source);
  watch_folder_inputs(manager.get());
  return manager;
}

GObjectPtr<WebKitSettings> make_settings(const WebViewOptions& options) {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(),
                                                           !options.autoplay_without_gesture);
#ifdef NDEBUG
  constexpr bool kDevtoolsByDefault = false;
#else
  constexpr bool kDevtoolsByDefault = true;
#endif
  webkit_settings_set_enable_developer_extras(settings.get(),
                                              options.devtools.value_or(kDevtoolsByDefault));
  if (options.user_agent) webkit_settings_set_user_agent(settings.get(), options.user_agent->c_str());
  // Cameras, microphones, screen sharing, peer connections and protected
  // media; each use of a device is asked of the user (permission_requests).
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_webrtc(settings.get(), TRUE);
  webkit_settings_set_enable_encrypted_media(settings.get(), TRUE);
  // The engine's stand-in camera and microphone in place of the machine's,
  // for testing the permission path on machines that have none.
  if (const char* mock = g_getenv("HALVO_MOCK_CAPTURE_DEVICES"); mock && g_str_equal(mock, "1")) {
    webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
  }
  return settings;
}

// Signal handlers reach the web view through a weak pointer: the engine's
// view may outlive the program's object.
using WeakWebView = std::weak_ptr<GtkShellWebView>;

void delete_weak_webview(gpointer data, GClosure*) { delete static_cast<WeakWebView*>(data); }

std::shared_ptr<GtkShellWebView> lock(gpointer data) {
  return static_cast<WeakWebView*>(data)->lock();
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  if (auto view = lock(data)) view->on_message(webkit_javascript_result_get_js_value(result));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (auto view = lock(data)) view->on_committed();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (auto view = lock(data)) view->arm_message_relay();
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* failing_uri, GError* error,
                        gpointer data) {
  auto view = lock(data);
  return view && view->on_load_failed(failing_uri, error) ? TRUE : FALSE;
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  if (auto view = lock(data)) view->on_process_gone();
}

void on_destroy(GtkWidget*, gpointer data) {
  if (auto view = lock(data)) view->on_destroyed();
}

template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler,
             const std::shared_ptr<GtkShellWebView>& webview) {
  g_signal_connect_data(instance, signal, G_CALLBACK(handler), new WeakWebView(webview),
                        delete_weak_webview, GConnectFlags{});
}

}  // namespace

Result<std::shared_ptr<WebView>> make_webview(GtkShellWindow& window, WebViewOptions options) {
  if (window.destroyed()) return Error{"the window is closed"};
  // The web view goes below the window's menu bar, if it gets one.
  GtkBox* box = window_content_box(GTK_WINDOW(window.widget()));
  if (!box) return Error{"the window already holds other content"};
  WebKitWebContext* context = context_for(options.profile_folder);
  register_schemes(context, options);
  save_downloads(context);
  grant_app_notifications(context, options.app_origin, app_notifications_granted_by_build());

  auto content = make_content_manager(options);
  auto settings = make_settings(options);
  auto policies = adopt(webkit_website_policies_new_with_policies(
      "autoplay",
      options.autoplay_without_gesture ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
      nullptr));
  // A new widget is floating: the window takes it over when it is added.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content.get(), "settings",
                                            settings.get(), "website-policies", policies.get(),
                                            nullptr));

  std::string url = options.url;
  bool wants_messages = static_cast<bool>(options.on_message);
  if (options.drag_drop_enabled && options.on_drag) connect_file_drops(GTK_WIDGET(view), options.on_drag);
  // The notification grant answers its own requests first; every other
  // request (and a notification request where nothing is granted) goes to
  // the permission prompt.
  route_web_notifications(view);
  ask_permission_requests(view, options);
  auto webview = std::make_shared<GtkShellWebView>(std::move(options), view);
  if (wants_messages) {
    connect(content.get(), "script-message-received::ipc", on_script_message, webview);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content.get(), kMessageHandlerName, kShellWorld);
  }
  connect(view, "load-changed", on_load_changed, webview);
  connect(view, "load-failed", on_load_failed, webview);
  connect(view, "web-process-terminated", on_process_terminated, webview);
  connect(view, "destroy", on_destroy, webview);
  allow_popup_windows(view);
  add_view_features(view);
  download_what_cannot_be_shown(view);

  gtk_box_pack_end(box, GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, url.c_str());
  return std::shared_ptr<WebView>(webview);
}

void terminate_content_process(WebView& view) {
  webkit_web_view_terminate_web_process(static_cast<GtkShellWebView&>(view).engine_view());
}

}  // namespace halvo::shell::gtk
