/*
 * Gives a WebKit custom-scheme request at most one outcome, a response or an error. A responder
 * call claims the request on whatever thread it runs, then the main queue builds the WebKit reply
 * and drops the reference. Whoever claims second returns without touching the request.
 */
#include "shell/gtk/pending_request.hpp"

#include "shell/gtk/main_queue.hpp"

namespace halvo::shell::gtk {
namespace {

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The bytes point into this heap string instead of copying it. The stream keeps them referenced
  // after this function returns, and the last unref deletes the string.
  auto* body = new std::string(std::move(response.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto reply = adopt(webkit_uri_scheme_response_new(stream.get(),
                                                    static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    }
    // Content-Type is appended here too, besides being set on the reply.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

PendingRequest::PendingRequest(WebKitURISchemeRequest* request) : request_(retain(request)) {}

PendingRequest::~PendingRequest() {
  if (!request_) return;
  // Unanswered. The engine's objects are released where they live.
  if (MainQueue::instance().on_main_thread()) return;  // request_ releases it here
  // Giving up the pointer keeps the member's destructor from unreferencing on this thread. The
  // task carries that one reference and not `this`, which is gone by the time it runs.
  WebKitURISchemeRequest* request = request_.release();
  MainQueue::instance().post([request] { g_object_unref(request); });
}

void PendingRequest::answer(const std::shared_ptr<PendingRequest>& self, SchemeResponse response) {
  if (!self->claim()) return;
  MainQueue::instance().run_or_post([self, response = std::move(response)]() mutable {
    finish_request(self->request_.get(), std::move(response));
    // With the pointer emptied here, the destructor has nothing left to release, whichever thread
    // drops the last share.
    self->request_.reset();
  });
}

void PendingRequest::fail(const std::string& message) {
  // Shares the flag with answer(), so a responder called after a failure does nothing.
  if (!claim()) return;
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message.c_str()));
  webkit_uri_scheme_request_finish_error(request_.get(), error.get());
  request_.reset();
}

SchemeResponder make_responder(std::shared_ptr<PendingRequest> pending) {
  return [pending = std::move(pending)](SchemeResponse response) {
    PendingRequest::answer(pending, std::move(response));
  };
}

}  // namespace halvo::shell::gtk
