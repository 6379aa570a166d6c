// The bare engine's round trips: what the wire benchmark measures the
// program against. One GTK window with one WebKit web view that loads the
// benchmark page and offers the page two ways to reach native code, each as
// plain as the engine allows:
//
//   floor://localhost/<anything>  POST takes the request as the engine hands
//                                 it over (its headers and its body, read to
//                                 the end) and answers a fixed small JSON
//                                 body: what any handler of the wire must
//                                 at least do;
//   floor://localhost/fixed       POST answers the same body without looking
//                                 at the request at all;
//   floor://localhost/chunk       POST answers 64 KiB of bytes without
//                                 reading the request: a channel's message
//                                 fetched, for the events benchmark;
//   floor://localhost/echo        POST answers the request body unchanged;
//                                 both with "Shell-Response: ok", as the
//                                 program's answers carry it;
//   floor://localhost/event       POST reads the request as /<anything>
//                                 does, evaluates window.__floorEvent(<the
//                                 body>) in the page and then answers null:
//                                 an event sent to the page's own listeners,
//                                 for the events benchmark;
//                                 OPTIONS answers 200 for the CORS preflight.
//   window.webkit.messageHandlers.floor.postMessage("<id>:<text>")
//                                 answered by one evaluate_javascript call
//                                 of window.__floorDone(<id>, <small value>);
//   ... postMessage("<id>:echo:<JSON text>")
//                                 answered the same way with the JSON text
//                                 as the value: a large payload sent back;
//   ... postMessage("<id>:event:<JSON text>")
//                                 answered by one evaluate_javascript call
//                                 of window.__floorEvent(<the JSON text>).
//
// On exit it prints how many requests of each kind it answered.
//
// Usage: bench-wire-floor URL PROFILE_FOLDER
#include <webkit2/webkit2.h>

#include "bare_engine.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The same reply the program's greet gives for {name: "Ada"}, as JSON.
constexpr const char kSmallReply[] = "\"Hello, Ada! You've been greeted from C++!\"";

struct Counts {
  unsigned long options = 0, posts = 0, fixed = 0, chunks = 0, echoes = 0, events = 0, messages = 0,
                message_echoes = 0, message_events = 0, other = 0;
  unsigned long headers = 0;  // headers seen, so that reading them is not optimised away
} counts;

void add_cors(SoupMessageHeaders* headers) {
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "*");
}

// Answers with the bytes (taken over) and the given headers.
void finish(WebKitURISchemeRequest* request, guint status, GBytes* bytes, const char* content_type,
            bool allow_headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  add_cors(headers);
  if (allow_headers) soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  if (status == 200 && content_type) soup_message_headers_append(headers, "Shell-Response", "ok");
  if (content_type) {
    soup_message_headers_append(headers, "Content-Type", content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The whole request body. A small one is read into a stack buffer; a large
// one continues in large pieces without further copies.
GBytes* read_stream(GInputStream* stream) {
  char first[16 * 1024];
  gsize used = 0;
  while (used < sizeof first) {
    gssize n = g_input_stream_read(stream, first + used, sizeof first - used, nullptr, nullptr);
    if (n <= 0) return g_bytes_new(first, used);
    used += static_cast<gsize>(n);
  }
  GByteArray* body = g_byte_array_sized_new(static_cast<guint>(used));
  g_byte_array_append(body, reinterpret_cast<const guint8*>(first), static_cast<guint>(used));
  constexpr gsize kPiece = 1 << 20;
  while (true) {
    guint had = body->len;
    g_byte_array_set_size(body, had + kPiece);
    gssize n = g_input_stream_read(stream, body->data + had, kPiece, nullptr, nullptr);
    g_byte_array_set_size(body, had + (n > 0 ? static_cast<guint>(n) : 0));
    if (n <= 0) break;
  }
  return g_byte_array_free_to_bytes(body);
}

// The request's body, read to the end. The engine hands over a reference to
// the body stream, which is released here.
GBytes* read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return g_bytes_new_static("", 0);
  GBytes* body = read_stream(stream);
  g_object_unref(stream);
  return body;
}

void read_headers(WebKitURISchemeRequest* request) {
  soup_message_headers_foreach(
      webkit_uri_scheme_request_get_http_headers(request),
      [](const char*, const char*, gpointer) { ++counts.headers; }, nullptr);
}

// The one web view, which evaluates the event scripts.
WebKitWebView* floor_view = nullptr;

void evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(floor_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_floor_request(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    ++counts.options;
    finish(request, 200, g_bytes_new_static("", 0), nullptr, true);
    return;
  }
  if (!method || std::strcmp(method, "POST") != 0) {
    ++counts.other;
    static const char kRefusal[] = "only POST and OPTIONS are allowed";
    finish(request, 405, g_bytes_new_static(kRefusal, sizeof kRefusal - 1), "text/plain", false);
    return;
  }
  if (path && std::strcmp(path, "/fixed") == 0) {
    ++counts.fixed;
    finish(request, 200, g_bytes_new_static(kSmallReply, sizeof kSmallReply - 1),
           "application/json", false);
    return;
  }
  if (path && std::strcmp(path, "/chunk") == 0) {
    ++counts.chunks;
    static const std::string chunk(64 * 1024, '\x5a');
    finish(request, 200, g_bytes_new_static(chunk.data(), chunk.size()), "application/octet-stream", false);
    return;
  }
  read_headers(request);
  if (path && std::strcmp(path, "/echo") == 0) {
    ++counts.echoes;
    GBytes* body = read_body(request);
    finish(request, 200, body, "application/octet-stream", false);
    return;
  }
  if (path && std::strcmp(path, "/event") == 0) {
    ++counts.events;
    GBytes* body = read_body(request);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    std::string script = "window.__floorEvent(";
    script.append(data ? data : "", size).append(")");
    g_bytes_unref(body);
    evaluate(script);
    static const char kNull[] = "null";
    finish(request, 200, g_bytes_new_static(kNull, sizeof kNull - 1), "application/json", false);
    return;
  }
  ++counts.posts;
  g_bytes_unref(read_body(request));
  finish(request, 200, g_bytes_new_static(kSmallReply, sizeof kSmallReply - 1), "application/json",
         false);
}

// The message is "<id>:<anything>"; the reply resolves the page's promise <id>.
void on_floor_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  char* end = nullptr;
  unsigned long id = std::strtoul(text, &end, 10);
  if (std::strncmp(end, ":echo:", 6) == 0) {
    ++counts.message_echoes;
    std::string script = "window.__floorDone(" + std::to_string(id) + ", ";
    script.append(end + 6).append(")");
    g_free(text);
    evaluate(script);
    return;
  }
  if (std::strncmp(end, ":event:", 7) == 0) {
    ++counts.message_events;
    std::string script = "window.__floorEvent(";
    script.append(end + 7).append(")");
    g_free(text);
    evaluate(script);
    return;
  }
  g_free(text);
  ++counts.messages;
  char script[128];
  int length = std::snprintf(script, sizeof script, "window.__floorDone(%lu, %s)", id, kSmallReply);
  webkit_web_view_evaluate_javascript(floor_view, script, length, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL PROFILE_FOLDER\n", argv[0]);
    return 2;
  }

  WebKitWebContext* context = bare_web_context(argv[2]);

  webkit_web_context_register_uri_scheme(context, "floor", on_floor_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The page is served over https and calls the scheme with fetch.
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "wire floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  floor_view = view;
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_floor_message), nullptr);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);

  gtk_main();
  g_object_unref(context);
  std::printf("floor answered: %lu OPTIONS, %lu POST, %lu fixed, %lu chunk, %lu echo, %lu event,"
              " %lu messages, %lu message echoes, %lu message events, %lu other (%lu request headers read)\n",
              counts.options, counts.posts, counts.fixed, counts.chunks, counts.echoes, counts.events,
              counts.messages, counts.message_echoes, counts.message_events, counts.other, counts.headers);
  return 0;
}
