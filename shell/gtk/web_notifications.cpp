// Each notification the engine hands over becomes a desktop notice; the
// notices of the run are kept by the engine's notification object and by
// tag, and dropped once the desktop or the page closes them.
#include "shell/gtk/web_notifications.hpp"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/desktop_notifications.hpp"
#include "shell/gtk/gobject_ptr.hpp"

#ifndef HALVO_GRANT_NOTIFICATIONS
#define HALVO_GRANT_NOTIFICATIONS 1
#endif

namespace halvo::shell::gtk {
namespace {

constexpr const char* kGrantedMark = "halvo-notification-permissions";
// How long a closed notice of a tag waits for a new one of that tag.
constexpr guint kTagGraceMs = 500;

// A weak reference to a web view: the notice may outlive it.
class WeakView {
 public:
  explicit WeakView(WebKitWebView* view) { g_weak_ref_init(&ref_, view); }
  ~WeakView() { g_weak_ref_clear(&ref_); }
  WeakView(const WeakView&) = delete;
  WeakView& operator=(const WeakView&) = delete;
  GObjectPtr<WebKitWebView> get() {
    return GObjectPtr<WebKitWebView>(static_cast<WebKitWebView*>(g_weak_ref_get(&ref_)));
  }

 private:
  GWeakRef ref_;
};

struct PageNotice {
  PageNotice(WebKitWebView* view, WebKitNotification* notification)
      : notification(retain(notification)), view(view) {}
  GObjectPtr<WebKitNotification> notification;
  WeakView view;
  std::uint32_t desktop_id = 0;
  bool close_when_shown = false;  // closed (or replaced) before the desktop had it
  gulong closed_handler = 0;
  std::string activation_token;
  std::uint64_t order = 0;
};
using Notice = std::shared_ptr<PageNotice>;

// The notices the engine may still close, and the latest notice of each tag.
std::map<WebKitNotification*, Notice>& by_notification() {
  static auto* notices = new std::map<WebKitNotification*, Notice>();
  return *notices;
}
std::map<std::string, Notice>& by_tag() {
  static auto* tags = new std::map<std::string, Notice>();
  return *tags;
}

std::string text_of(const char* text) { return text ? text : ""; }

std::string tag_of(const Notice& notice) {
  return text_of(webkit_notification_get_tag(notice->notification.get()));
}

// No more word from the engine about this notice.
void stop_listening(const Notice& notice) {
  if (notice->closed_handler) {
    g_signal_handler_disconnect(notice->notification.get(), notice->closed_handler);
    notice->closed_handler = 0;
  }
  by_notification().erase(notice->notification.get());
}

void forget(const Notice& notice) {
  stop_listening(notice);
  auto tag = by_tag().find(tag_of(notice));
  if (tag != by_tag().end() && tag->second == notice) by_tag().erase(tag);
}

void close_on_desktop(const Notice& notice) {
  if (notice->desktop_id) {
    close_desktop_notice(notice->desktop_id);
  } else {
    notice->close_when_shown = true;
  }
}

std::string quoted(const char* text) {
  return nlohmann::json(std::string(text ? text : "")).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Tells the page's notification_errors.js how the notice went.
void settle(const Notice& notice, bool shown) {
  auto view = notice->view.get();
  if (!view) return;
  WebKitNotification* n = notice->notification.get();
  std::string script = "if (typeof globalThis.__halvoNoticeSettled === 'function') globalThis.__halvoNoticeSettled(" +
                       std::string(shown ? "true" : "false") + ", " + quoted(webkit_notification_get_title(n)) +
                       ", " + quoted(webkit_notification_get_body(n)) + ", " +
                       quoted(webkit_notification_get_tag(n)) + ");";
  webkit_web_view_evaluate_javascript(view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// A click on the notice: the window comes to the front with the focus,
// then the page hears the click.
void clicked(const Notice& notice) {
  if (auto view = notice->view.get()) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
    if (GTK_IS_WINDOW(top) && gtk_widget_is_toplevel(top)) {
      // The token carries the user's action, which the desktop's focus
      // rules look for before letting a window take the focus.
      if (!notice->activation_token.empty()) {
        gtk_window_set_startup_id(GTK_WINDOW(top), notice->activation_token.c_str());
      }
      gtk_window_present(GTK_WINDOW(top));
    }
  }
  webkit_notification_clicked(notice->notification.get());
}

gboolean on_deferred_close(gpointer data) noexcept {
  std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
  guarded("closing a notification", [&] {
    auto tag = by_tag().find(tag_of(*notice));
    // A notice of the same tag took its place: it replaces it on the desktop.
    if (tag == by_tag().end() || tag->second != *notice) return;
    by_tag().erase(tag);
    close_on_desktop(*notice);
  });
  return G_SOURCE_REMOVE;
}

// The engine closed the notification: the page called close(), or a new one
// of the same tag is about to take its place. The engine closes the old one
// first and hands over the new one next, not always in the same turn of the
// main loop; so a tagged notice is closed on the desktop after a grace
// period unless a new one of its tag took it over by then. (A close() and a
// new notification of the same tag within it look the same on the desktop
// as a replacement.)
void on_engine_closed(WebKitNotification* notification, gpointer) noexcept {
  guarded("closing a notification", [&] {
    auto found = by_notification().find(notification);
    if (found == by_notification().end()) return;
    Notice notice = found->second;
    stop_listening(notice);
    if (!tag_of(notice).empty()) {
      g_timeout_add_full(G_PRIORITY_DEFAULT, kTagGraceMs, on_deferred_close, new Notice(notice), nullptr);
    } else {
      close_on_desktop(notice);
    }
  });
}

// A page may fail a thousand notices in a row: each reason is written once,
// until another one comes.
void log_failure_once(const std::string& why) {
  static std::string last;
  if (why == last) return;
  last = why;
  log_callback_failure("showing a notification", why);
}

NoticeHandlers handlers_for(const Notice& notice) {
  return NoticeHandlers{
      .shown =
          [notice](std::uint32_t id) {
            notice->desktop_id = id;
            settle(notice, true);
            if (notice->close_when_shown) close_desktop_notice(id);
          },
      .failed =
          [notice](const std::string& why) {
            log_failure_once(why);
            settle(notice, false);
            forget(notice);
          },
      .action =
          [notice](const std::string& key) {
            if (key == "default") clicked(notice);
          },
      .closed =
          [notice] {
            // Closed on the desktop: the page hears `close` if it was not
            // the one that closed it.
            bool engine_has_it = by_notification().count(notice->notification.get()) > 0;
            forget(notice);
            if (engine_has_it) webkit_notification_close(notice->notification.get());
          },
      .activation_token = [notice](const std::string& token) { notice->activation_token = token; },
  };
}

// More notices than the desktop keeps answers for: the oldest is closed, on
// the desktop and in the page (which hears `close`), so neither the program
// nor the engine holds more than that many for pages.
void close_oldest_beyond_limit() {
  auto& notices = by_notification();
  if (notices.size() <= kMaxLiveNotices) return;
  auto oldest = notices.begin();
  for (auto it = notices.begin(); it != notices.end(); ++it) {
    if (it->second->order < oldest->second->order) oldest = it;
  }
  Notice notice = oldest->second;
  forget(notice);
  close_on_desktop(notice);
  webkit_notification_close(notice->notification.get());
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) noexcept {
  guarded("showing a notification", [&] {
    if (by_notification().count(notification)) return;
    static std::uint64_t shown_so_far = 0;
    auto notice = std::make_shared<PageNotice>(view, notification);
    notice->order = ++shown_so_far;
    DesktopNotice desktop{.title = text_of(webkit_notification_get_title(notification)),
                          .body = text_of(webkit_notification_get_body(notification)),
                          .icon = {},
                          .replaces = 0,
                          .actions = {{"default", "Open"}}};
    std::string tag = tag_of(notice);
    if (!tag.empty()) {
      auto& latest = by_tag()[tag];
      if (latest) {
        stop_listening(latest);
        if (latest->desktop_id) {
          desktop.replaces = latest->desktop_id;
        } else {
          latest->close_when_shown = true;
        }
      }
      latest = notice;
    }
    notice->closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(on_engine_closed), nullptr);
    by_notification()[notification] = notice;
    show_desktop_notice(std::move(desktop), handlers_for(notice));
    close_oldest_beyond_limit();
  });
  return TRUE;  // never the engine's own way of showing it
}

using OriginPtr = std::unique_ptr<WebKitSecurityOrigin, Releaser<webkit_security_origin_unref>>;

void initialize_permissions(WebKitWebContext* context, const std::string& app_origin) {
  OriginPtr origin(webkit_security_origin_new_for_uri(app_origin.c_str()));
  GList* allowed = g_list_append(nullptr, origin.get());
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
}

// The origin (as the engine writes it) of an address; empty when it has none.
std::string origin_of(const char* uri) {
  if (!uri) return {};
  OriginPtr origin(webkit_security_origin_new_for_uri(uri));
  GCharPtr text(origin ? webkit_security_origin_to_string(origin.get()) : nullptr);
  return text ? text.get() : "";
}

const std::string* granted_origin(WebKitWebView* view) {
  return static_cast<const std::string*>(g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), kGrantedMark));
}

// The engine asks even for an origin it has as granted (on the page's
// requestPermission() in answer to a gesture): the front-end's document is
// answered yes, as it is granted already, and any other document no (a
// denial would take the front-end's grant away). The engine itself answers
// a frame of another origin no without asking.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) noexcept {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  const std::string* granted = granted_origin(view);
  if (!granted) return FALSE;  // the permission prompt decides
  bool app = false;
  guarded("answering a notification permission request",
          [&] { app = origin_of(webkit_web_view_get_uri(view)) == *granted; });
  if (app) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void on_initialize_permissions(WebKitWebContext* context, gpointer data) noexcept {
  guarded("granting notifications", [&] { initialize_permissions(context, *static_cast<std::string*>(data)); });
}

void delete_origin(gpointer data, GClosure*) { delete static_cast<std::string*>(data); }

}  // namespace

bool app_notifications_granted_by_build() { return HALVO_GRANT_NOTIFICATIONS != 0; }

void grant_app_notifications(WebKitWebContext* context, const std::string& app_origin, bool grant) {
  if (!grant || app_origin.empty() || g_object_get_data(G_OBJECT(context), kGrantedMark)) return;
  g_object_set_data_full(G_OBJECT(context), kGrantedMark, new std::string(origin_of(app_origin.c_str())),
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  // Web processes started from now on ask for the list; those already
  // running get it now.
  g_signal_connect_data(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions),
                        new std::string(app_origin), delete_origin, GConnectFlags{});
  initialize_permissions(context, app_origin);
}

void route_web_notifications(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace halvo::shell::gtk
