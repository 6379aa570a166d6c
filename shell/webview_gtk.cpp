// Web views on WebKitGTK: one web context per profile folder, custom URI
// schemes served by the program, document-start scripts and page messages.
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "shell/embedded_file.hpp"
#include "shell/gtk_backend.hpp"
#include "shell/main_queue_gtk.hpp"

namespace halvo::embedded {
extern const std::span<const halvo::EmbeddedFile> gtk_shell_scripts;
}

namespace halvo::shell::gtk {
namespace {

constexpr const char* kMessageHandlerName = "ipc";

class GtkShellWebView;

// A web context and the schemes registered on it. Web contexts live for the
// whole run: the engine keeps one network process per context.
struct ContextEntry {
  WebKitWebContext* context = nullptr;
  std::set<std::string> schemes;
};

std::map<std::string, ContextEntry>& contexts() {
  static auto* map = new std::map<std::string, ContextEntry>();
  return *map;
}

// Web views by their WebKit object, for routing scheme requests.
std::map<WebKitWebView*, GtkShellWebView*>& live_webviews() {
  static auto* map = new std::map<WebKitWebView*, GtkShellWebView*>();
  return *map;
}

class GtkShellWebView final : public WebView {
 public:
  GtkShellWebView(WebViewOptions options, WebKitWebView* view)
      : options_(std::move(options)), view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {
    live_webviews()[view_] = this;
  }
  ~GtkShellWebView() override {
    live_webviews().erase(view_);
    g_object_unref(view_);
  }

  const std::string& label() const override { return options_.label; }

  std::string url() const override {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
  }

  void navigate(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }

  void evaluate_script(std::string script) override {
    std::weak_ptr<GtkShellWebView> self = self_;
    MainQueue::instance().run_or_post([self, script = std::move(script)] {
      auto view = self.lock();
      if (!view || view->destroyed_) return;
      webkit_web_view_evaluate_javascript(view->view_, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  }

  const SchemeHandler* scheme_handler(const std::string& scheme) const {
    for (const auto& [name, handler] : options_.schemes) {
      if (name == scheme) return &handler;
    }
    return nullptr;
  }

  const WebViewOptions& options() const { return options_; }
  void set_self(const std::shared_ptr<GtkShellWebView>& self) { self_ = self; }
  void mark_destroyed() { destroyed_ = true; }

 private:
  WebViewOptions options_;
  WebKitWebView* view_;
  std::weak_ptr<GtkShellWebView> self_;
  bool destroyed_ = false;
};

Headers read_headers(SoupMessageHeaders* soup_headers) {
  Headers headers;
  if (!soup_headers) return headers;
  headers.reserve(16);  // a page's request carries about ten
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<Headers*>(data)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

// Reads until the stream ends. The engine sends no Content-Length with a
// fetch body, so the size is found by reading: a call's body is usually a
// few hundred bytes, which a stack buffer takes without allocating and
// clearing a large block per call. Bodies that fill it continue in a block
// grown with realloc, which moves large blocks by remapping their pages
// instead of copying them and leaves new space uncleared; a growing string
// would copy, clear and fault in about three times the body's size.
std::string read_body(GInputStream* stream) {
  if (!stream) return {};
  char first[16 * 1024];
  std::size_t used = 0;
  while (used < sizeof first) {
    gssize n = g_input_stream_read(stream, first + used, sizeof first - used, nullptr, nullptr);
    if (n <= 0) return std::string(first, used);
    used += static_cast<std::size_t>(n);
  }
  // GLib's allocators end the process when memory runs out, as the engine does.
  std::size_t capacity = used * 8;
  std::unique_ptr<char, decltype(&g_free)> block(static_cast<char*>(g_malloc(capacity)), &g_free);
  std::memcpy(block.get(), first, used);
  while (true) {
    if (used == capacity) {
      capacity *= 2;
      block.reset(static_cast<char*>(g_realloc(block.release(), capacity)));
    }
    gssize n = g_input_stream_read(stream, block.get() + used, capacity - used, nullptr, nullptr);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  return std::string(block.get(), used);
}

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Called by the engine on the main thread for every request to a custom
// scheme; routed to the handler of the web view that made it.
// The scheme's name comes as the callback's data: the engine's getter would
// parse it out of the URI on every call.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme_name) {
  const std::string& scheme = *static_cast<const std::string*>(scheme_name);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto it = live_webviews().find(view);
  const SchemeHandler* handler = it == live_webviews().end() ? nullptr
                                                             : it->second->scheme_handler(scheme);
  if (!handler) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for %s", scheme.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  SchemeRequest parsed{
      .webview_label = it->second->label(),
      .method = method ? method : "GET",
      .uri = webkit_uri_scheme_request_get_uri(request),
      .headers = read_headers(headers),
      .body = read_body(webkit_uri_scheme_request_get_http_body(request)),
  };
  g_object_ref(request);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  (*handler)(std::move(parsed), [request, answered](SchemeResponse response) {
    if (answered->exchange(true)) return;  // exactly one answer
    MainQueue::instance().run_or_post([request, response = std::move(response)]() mutable {
      finish_request(request, std::move(response));
      g_object_unref(request);
    });
  });
}

WebKitWebContext* context_for(const std::optional<std::filesystem::path>& profile) {
  std::string key = profile ? profile->string() : std::string();
  auto& entry = contexts()[key];
  if (entry.context) return entry.context;
  if (!profile) {
    entry.context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
    return entry.context;
  }
  std::string data = profile->string();
  std::string cache = (*profile / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  entry.context = webkit_web_context_new_with_website_data_manager(manager);
  // Cookies are kept in memory unless given a file.
  std::string cookies = (*profile / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);
  return entry.context;
}

void register_schemes(WebKitWebContext* context, const WebViewOptions& options) {
  auto& entry = contexts()[options.profile_folder ? options.profile_folder->string() : ""];
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& [name, handler] : options.schemes) {
    auto [stored, added] = entry.schemes.insert(name);
    if (!added) continue;  // registered already
    // Set elements never move, and the set lives as long as the context.
    auto* scheme_name = const_cast<std::string*>(&*stored);
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, scheme_name,
                                           nullptr);
    // Pages served over https may call these schemes with fetch.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

void add_document_start_script(WebKitUserContentManager* manager, const char* source) {
  WebKitUserScript* script =
      webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

WebKitUserContentManager* make_content_manager(const WebViewOptions& options) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The web view's own window.ipc comes before every other script.
  if (options.on_message) {
    std::string window_ipc(embedded::gtk_shell_scripts[0].text());
    add_document_start_script(manager, window_ipc.c_str());
  }
  for (const auto& source : options.document_start_scripts) {
    add_document_start_script(manager, source.c_str());
  }
  return manager;
}

WebKitSettings* make_settings(const WebViewOptions& options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings,
                                                           !options.autoplay_without_gesture);
#ifdef NDEBUG
  constexpr bool kDevtoolsByDefault = false;
#else
  constexpr bool kDevtoolsByDefault = true;
#endif
  webkit_settings_set_enable_developer_extras(settings,
                                              options.devtools.value_or(kDevtoolsByDefault));
  if (options.user_agent) webkit_settings_set_user_agent(settings, options.user_agent->c_str());
  return settings;
}

using WeakWebView = std::weak_ptr<GtkShellWebView>;

void delete_weak_webview(gpointer data, GClosure*) { delete static_cast<WeakWebView*>(data); }

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto view = static_cast<WeakWebView*>(data)->lock();
  if (!view) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;  // the page posts text only
  char* text = jsc_value_to_string(value);
  PageMessage message{view->label(), view->url(), text ? text : ""};
  g_free(text);
  view->options().on_message(std::move(message));
}

void on_webview_destroyed(GtkWidget*, gpointer data) {
  auto view = static_cast<WeakWebView*>(data)->lock();
  if (!view) return;
  view->mark_destroyed();
  if (view->options().on_destroyed) view->options().on_destroyed();
}

void connect_message_handler(WebKitUserContentManager* manager,
                             const std::shared_ptr<GtkShellWebView>& webview) {
  if (!webview->options().on_message) return;
  webkit_user_content_manager_register_script_message_handler(manager, kMessageHandlerName);
  g_signal_connect_data(manager, "script-message-received::ipc", G_CALLBACK(on_script_message),
                        new WeakWebView(webview), delete_weak_webview, GConnectFlags{});
}

}  // namespace

Result<std::shared_ptr<WebView>> make_webview(GtkShellWindow& window, WebViewOptions options) {
  if (window.destroyed()) return Error{"the window is closed"};
  WebKitWebContext* context = context_for(options.profile_folder);
  register_schemes(context, options);

  WebKitUserContentManager* content = make_content_manager(options);
  WebKitSettings* settings = make_settings(options);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", options.autoplay_without_gesture
                                                                ? WEBKIT_AUTOPLAY_ALLOW
                                                                : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
                                                nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);

  std::string url = options.url;
  auto webview = std::make_shared<GtkShellWebView>(std::move(options), view);
  webview->set_self(webview);
  connect_message_handler(content, webview);
  g_object_unref(content);

  g_signal_connect_data(view, "destroy", G_CALLBACK(on_webview_destroyed),
                        new WeakWebView(webview), delete_weak_webview, GConnectFlags{});

  gtk_container_add(GTK_CONTAINER(window.widget()), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  webkit_web_view_load_uri(view, url.c_str());
  return std::shared_ptr<WebView>(webview);
}

}  // namespace halvo::shell::gtk
