// Custom-scheme requests: read on the main thread (the body in the background
// when it is large), stamped with the page's document, handed to the web
// view's handler and answered from any thread.
#include <map>
#include <set>

#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/backend.hpp"
#include "shell/gtk/pending_request.hpp"
#include "shell/gtk/request_body.hpp"
#include "shell/gtk/view_features.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/webview.hpp"

namespace halvo::shell::gtk {
namespace {

// Pairs a profile's engine context with the names registered on it. The engine gets the addresses
// of these strings as callback data, so a name must not be erased while its context can serve
// requests.
struct ContextEntry {
  GObjectPtr<WebKitWebContext> context;
  std::set<std::string> schemes;
};

// Allocated once and never deleted, so static destructors release no context at exit. References
// to an entry stay valid while other profiles are added.
std::map<std::string, ContextEntry>& contexts() {
  static auto* map = new std::map<std::string, ContextEntry>();
  return *map;
}

std::string profile_key(const std::optional<std::filesystem::path>& profile) {
  return profile ? profile->string() : std::string();
}

std::function<void(GObject*)>& request_watch() {
  static auto* watch = new std::function<void(GObject*)>();
  return *watch;
}

struct RequestHead {
  Headers headers;
  std::optional<std::uint64_t> content_length;
};

// Copies the headers and picks out the declared length in one pass. Null headers give an empty
// head without a length.
RequestHead read_head(SoupMessageHeaders* soup_headers) {
  RequestHead head;
  if (!soup_headers) return head;
  head.headers.reserve(16);  // a page's request carries about ten
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer data) {
        auto* head = static_cast<RequestHead*>(data);
        head->headers.emplace_back(name, value);
        if ((name[0] == 'C' || name[0] == 'c') && g_ascii_strcasecmp(name, "Content-Length") == 0) {
          // Text without digits gives 0, so the body is then measured by reading it; a number
          // beyond 64 bits gives the greatest value and counts as over any smaller limit.
          head->content_length = g_ascii_strtoull(value, nullptr, 10);
        }
      },
      &head);
  return head;
}

constexpr const char* kHandlerFailed = "The program failed to handle this request.";

// Both the immediate and the background path end here. A body over the limit still reaches the
// handler, flagged and empty, so the handler chooses the answer; a body that failed does not.
void deliver(const SchemeHandler& handler, SchemeRequest request, BodyPart body,
             const std::shared_ptr<PendingRequest>& pending) {
  if (body.state == BodyState::Failed) return pending->fail("the request body could not be read");
  request.body_too_large = body.state == BodyState::TooLarge;
  request.body = std::move(body.bytes);
  try {
    handler(std::move(request), make_responder(pending));
  } catch (...) {
    log_callback_failure("a custom scheme's handler", current_exception_text());
    PendingRequest::answer(pending, {500, {{"Content-Type", "text/plain; charset=utf-8"}},
                                     kHandlerFailed});
  }
}

void handle(WebKitURISchemeRequest* request, const std::string& scheme,
            const std::shared_ptr<PendingRequest>& pending) {
  GtkShellWebView* view = GtkShellWebView::find(webkit_uri_scheme_request_get_web_view(request));
  const SchemeHandler* handler = view ? view->scheme_handler(scheme) : nullptr;
  if (!handler) return pending->fail("no handler for " + scheme);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  RequestHead head = read_head(webkit_uri_scheme_request_get_http_headers(request));
  SchemeRequest parsed{
      .webview_label = view->label(),
      .document = view->document(),
      .method = method ? method : "GET",
      .uri = webkit_uri_scheme_request_get_uri(request),
      .headers = std::move(head.headers),
      .body = {},
      .body_too_large = false,
  };
  std::size_t limit = view->options().max_request_body;
  // A declared length over the limit saves reading the body: with a limit of 1000, 1001 stops here
  // and 1000 is read. The header may be absent or too low, so the reading functions count bytes
  // against the limit as well.
  if (head.content_length && *head.content_length > limit) {
    return deliver(*handler, std::move(parsed), {BodyState::TooLarge, {}}, pending);
  }
  // The returned stream belongs to the caller, hence adopt. It may be null, which
  // start_reading_body reports as a complete, empty body.
  auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
  BodyPart start = start_reading_body(stream.get(), limit);
  if (start.state != BodyState::More) {
    return deliver(*handler, std::move(parsed), std::move(start), pending);
  }
  // Reached when the first read did not find the end: of a 20000-byte body, at most 16384 bytes
  // are in start.bytes. The callback shares pending so the request can still be answered, but
  // holds the view weakly so a slow body does not keep it alive. The reference to scheme stays
  // valid because the string lives in the context's set.
  read_rest_of_body(std::move(stream), std::move(start.bytes), limit,
                    [self = view->weak_from_this(), &scheme, parsed = std::move(parsed),
                     pending](BodyPart body) mutable {
                      auto view = self.lock();
                      // A web view gone meanwhile leaves the request unanswered.
                      if (!view || view->destroyed()) return;
                      // Looked up again by name, so no handler pointer has to stay valid during
                      // the read.
                      if (const SchemeHandler* handler = view->scheme_handler(scheme)) {
                        deliver(*handler, std::move(parsed), std::move(body), pending);
                      }
                    });
}

// Called by the engine on the main thread for every request to a custom
// scheme. The scheme's name comes as the callback's data: the engine's
// getter would parse it out of the URI on every call.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer scheme_name) {
  const std::string& scheme = *static_cast<const std::string*>(scheme_name);
  // Declared outside the try block so the catch block can tell whether there is a request to
  // answer; it is null if creating it threw.
  std::shared_ptr<PendingRequest> pending;
  try {
    pending = std::make_shared<PendingRequest>(request);
    if (request_watch()) request_watch()(G_OBJECT(request));
    handle(request, scheme, pending);
  } catch (...) {
    log_callback_failure("serving a custom scheme request", current_exception_text());
    if (pending) {
      guarded("answering a failed request", [&] {
        PendingRequest::answer(pending, {500, {{"Content-Type", "text/plain; charset=utf-8"}},
                                         kHandlerFailed});
      });
    }
  }
}

}  // namespace

WebKitWebContext* context_for(const std::optional<std::filesystem::path>& profile) {
  // The first call for a profile inserts an entry with a null context, filled below; later calls
  // return that same context. The map keeps the reference, so callers must not release the
  // pointer.
  auto& entry = contexts()[profile_key(profile)];
  if (entry.context) return entry.context.get();
  if (!profile) {
    // The engine owns its default context, so a reference is added; a newly made context already
    // comes with one to adopt.
    entry.context = retain(webkit_web_context_get_default());
    enable_spell_checking(entry.context.get());
    return entry.context.get();
  }
  std::string data = profile->string();
  std::string cache = (*profile / "cache").string();
  auto manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  entry.context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  // Cookies are kept in memory unless given a file.
  std::string cookies = (*profile / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  enable_spell_checking(entry.context.get());
  return entry.context.get();
}

// The context must be the one context_for returned for the same profile, because names are
// recorded under that profile's entry.
void register_schemes(WebKitWebContext* context, const WebViewOptions& options) {
  auto& entry = contexts()[profile_key(options.profile_folder)];
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& [name, handler] : options.schemes) {
    // Only the name belongs to the context; handle takes the handler from the view that sent the
    // request. Two views can thus share a scheme and handle it differently.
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

void watch_scheme_requests(std::function<void(GObject*)> watch) {
  request_watch() = std::move(watch);
}

}  // namespace halvo::shell::gtk
