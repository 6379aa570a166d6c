#include "shell/gtk/permission_requests.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/content_box.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/permission_prompt.hpp"
#include "shell/permission_kind.hpp"
#include "shell/permission_queue.hpp"
#include "shell/permission_store.hpp"

namespace halvo::shell::gtk {
namespace {

// Every frame below the main frame tells the program its origin, from a
// script world of its own that no page script can reach; the engine
// attributes a frame's request to the main frame's document, so a document
// with a frame of another origin cannot be told apart from that frame.
constexpr const char* kFrameWorld = "halvo-frames";
constexpr const char* kFrameHandler = "frameOrigin";
constexpr const char* kFrameOriginScript =
    "if (window.top !== window) window.webkit.messageHandlers.frameOrigin.postMessage(String(window.location.origin));";

using UserScriptPtr = std::unique_ptr<WebKitUserScript, Releaser<webkit_user_script_unref>>;
using SecurityOriginPtr = std::unique_ptr<WebKitSecurityOrigin, Releaser<webkit_security_origin_unref>>;

// The origin of a URI as the engine writes origins; empty for an opaque one
// (about:blank, data:, ...).
std::string origin_of(const char* uri) {
  if (!uri) return {};
  SecurityOriginPtr origin(webkit_security_origin_new_for_uri(uri));
  if (!origin) return {};
  GCharPtr text(webkit_security_origin_to_string(origin.get()));
  return text ? std::string(text.get()) : std::string();
}

std::string host_of(const std::string& origin) {
  if (origin.empty()) return {};
  SecurityOriginPtr parsed(webkit_security_origin_new_for_uri(origin.c_str()));
  const char* host = parsed ? webkit_security_origin_get_host(parsed.get()) : nullptr;
  return host ? std::string(host) : std::string();
}

// What a request asks for; empty for a kind the program does not answer
// with a prompt (an unknown one, or installing media plug-ins).
PermissionSet kinds_of(WebKitPermissionRequest* request) {
  PermissionSet kinds;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Sound that comes with a shared screen is the screen's, not the microphone's.
    if (webkit_user_media_permission_is_for_display_device(media)) {
      kinds.add(PermissionKind::Screen);
    } else {
      if (webkit_user_media_permission_is_for_video_device(media)) kinds.add(PermissionKind::Camera);
      if (webkit_user_media_permission_is_for_audio_device(media)) kinds.add(PermissionKind::Microphone);
    }
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kinds.add(PermissionKind::Geolocation);
  } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
    kinds.add(PermissionKind::DeviceInfo);
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    kinds.add(PermissionKind::ClipboardRead);
  } else if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
    kinds.add(PermissionKind::PointerLock);
  } else if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
    kinds.add(PermissionKind::StorageAccess);
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kinds.add(PermissionKind::Notifications);
  } else if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) {
    kinds.add(PermissionKind::MediaKeySystem);
  }
  return kinds;
}

void answer(WebKitPermissionRequest* request, PermissionAnswer value) {
  if (value == PermissionAnswer::Allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

struct PendingRequest {
  GObjectPtr<WebKitPermissionRequest> request;
  PermissionSet kinds;
  std::string origin;
  std::uint64_t document = 0;  // the main frame's commit count when it came
};

// The requests of one main web view; lives as long as its signal handlers.
class PermissionBroker {
 public:
  PermissionBroker(WebKitWebView* view, const WebViewOptions& options)
      : view_(view),
        app_origin_(options.app_origin),
        store_(options.profile_folder ? std::optional(*options.profile_folder / kPermissionFileName)
                                      : std::nullopt) {}
  PermissionBroker(const PermissionBroker&) = delete;
  PermissionBroker& operator=(const PermissionBroker&) = delete;
  ~PermissionBroker() {
    stop_listening_to_frames();
    deny_all();
  }

  // The frame messages' handler on the view's content manager, which may
  // outlive the view; it is disconnected when the view goes.
  void listen_to_frames(WebKitUserContentManager* content, gulong handler) {
    content_ = retain(content);
    frame_handler_ = handler;
  }

  void stop_listening_to_frames() {
    if (!content_) return;
    g_signal_handler_disconnect(content_.get(), frame_handler_);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_.get(), kFrameHandler, kFrameWorld);
    content_.reset();
  }

  void on_request(WebKitPermissionRequest* request) {
    PendingRequest pending{retain(request), kinds_of(request), origin_, document_};
    if (stranger_frames_ || !may_ask(pending, request)) {
      webkit_permission_request_deny(request);
      return;
    }
    if (auto known = store_.lookup(pending.origin, pending.kinds)) {
      answer(request, *known);
      return;
    }
    switch (queue_.add(std::move(pending))) {
      case Queue::Admission::AskNow:
        ask_current();
        break;
      case Queue::Admission::Wait:
        break;
      case Queue::Admission::Refuse:
        webkit_permission_request_deny(request);
        break;
    }
  }

  // A frame of the current document named its origin. Once a frame of
  // another origin has shown in a document, nothing more is asked or
  // granted in it: any of its requests may be that frame's.
  void on_frame_origin(const std::string& origin) {
    if (origin != app_origin_) stranger_frames_ = true;
  }

  // A new document in the main frame: the requests of the one before are gone.
  void on_committed() {
    ++document_;
    stranger_frames_ = false;
    origin_ = origin_of(webkit_web_view_get_uri(view_));
    if (queue_.current()) {
      close_bar();
      webkit_permission_request_deny(queue_.current()->request.get());
      move_on();
    }
  }

  void deny_all() {
    close_bar();
    for (auto& pending : queue_.take_all()) webkit_permission_request_deny(pending.request.get());
  }

 private:
  using Queue = PermissionQueue<PendingRequest>;

  bool may_ask(const PendingRequest& pending, WebKitPermissionRequest* request) const {
    if (pending.kinds.empty() || app_origin_.empty() || pending.origin != app_origin_) return false;
    // Storage access is asked for by an embedded frame, for its own site:
    // only the front-end's own site may have it.
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) {
      const char* domain = webkit_website_data_access_permission_request_get_requesting_domain(
          WEBKIT_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request));
      return domain && host_of(app_origin_) == domain;
    }
    return true;
  }

  // Asks the current request, or answers it (and those after it) at once
  // when its document has gone or an earlier answer now covers it.
  void ask_current() {
    for (PendingRequest* pending = queue_.current(); pending; pending = queue_.next()) {
      if (pending->document != document_) {
        webkit_permission_request_deny(pending->request.get());
        continue;
      }
      if (auto known = store_.lookup(pending->origin, pending->kinds)) {
        answer(pending->request.get(), *known);
        continue;
      }
      if (show_bar(*pending)) return;
      webkit_permission_request_deny(pending->request.get());
    }
  }

  void move_on() {
    if (queue_.next()) ask_current();
  }

  bool show_bar(const PendingRequest& pending) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_));
    if (!GTK_IS_WINDOW(toplevel) || gtk_widget_in_destruction(GTK_WIDGET(view_))) return false;
    GtkBox* box = window_content_box(GTK_WINDOW(toplevel));
    if (!box) return false;
    bar_ = show_permission_prompt(box, permission_prompt_text(pending.origin, pending.kinds),
                                  [this](PromptAnswer value) { on_answer(value); });
    g_signal_connect(bar_, "destroy", G_CALLBACK(on_bar_destroyed), this);
    return true;
  }

  void close_bar() {
    if (!bar_) return;
    GtkWidget* bar = bar_;
    bar_ = nullptr;
    g_signal_handlers_disconnect_by_data(bar, this);
    gtk_widget_destroy(bar);
  }

  void on_answer(PromptAnswer value) {
    PendingRequest* pending = queue_.current();
    if (!pending) return;
    close_bar();
    PermissionAnswer given = value == PromptAnswer::Allow ? PermissionAnswer::Allow : PermissionAnswer::Deny;
    // Only an explicit choice is kept; a dismissed prompt asks again next time.
    if (value != PromptAnswer::Dismiss) {
      if (auto kept = store_.remember(pending->origin, pending->kinds, given); !kept) {
        log_callback_failure("keeping a permission answer", kept.error());
      }
    }
    answer(pending->request.get(), given);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    move_on();
  }

  // The bar went with its window: nothing more is asked there.
  static void on_bar_destroyed(GtkWidget*, gpointer data) noexcept {
    guarded("closing a permission prompt", [&] {
      auto* broker = static_cast<PermissionBroker*>(data);
      broker->bar_ = nullptr;
      broker->deny_all();
    });
  }

  WebKitWebView* view_;  // owns this broker through its signal handlers
  std::string app_origin_;
  PermissionStore store_;
  Queue queue_;
  std::string origin_;  // of the main frame's current document
  std::uint64_t document_ = 0;
  bool stranger_frames_ = false;  // of the current document
  GObjectPtr<WebKitUserContentManager> content_;
  gulong frame_handler_ = 0;
  GtkWidget* bar_ = nullptr;
};

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) noexcept {
  bool handled = false;
  guarded("answering a permission request", [&] {
    static_cast<PermissionBroker*>(data)->on_request(request);
    handled = true;
  });
  if (!handled) webkit_permission_request_deny(request);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  guarded("following a new document", [&] { static_cast<PermissionBroker*>(data)->on_committed(); });
}

void on_frame_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
  guarded("reading a frame's origin", [&] {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Anything but a text counts as a frame of another origin.
    std::string origin;
    if (jsc_value_is_string(value)) {
      GCharPtr text(jsc_value_to_string(value));
      if (text) origin = text.get();
    }
    static_cast<PermissionBroker*>(data)->on_frame_origin(origin);
  });
}

void on_view_destroyed(GtkWidget*, gpointer data) noexcept {
  guarded("denying waiting permission requests", [&] {
    auto* broker = static_cast<PermissionBroker*>(data);
    broker->stop_listening_to_frames();
    broker->deny_all();
  });
}

void delete_broker(gpointer data, GClosure*) { delete static_cast<PermissionBroker*>(data); }

gboolean deny_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) noexcept {
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void ask_permission_requests(WebKitWebView* view, const WebViewOptions& options) {
  auto* broker = new PermissionBroker(view, options);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  UserScriptPtr script(webkit_user_script_new_for_world(kFrameOriginScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFrameWorld,
                                                        nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  broker->listen_to_frames(content,
                           g_signal_connect(content, "script-message-received::frameOrigin",
                                            G_CALLBACK(on_frame_message), broker));
  webkit_user_content_manager_register_script_message_handler_in_world(content, kFrameHandler, kFrameWorld);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), broker);
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), broker);
  // Connected last, so its handler goes last and takes the broker with it.
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), broker, delete_broker,
                        GConnectFlags{});
}

void deny_permission_requests(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(deny_request), nullptr);
}

}  // namespace halvo::shell::gtk
