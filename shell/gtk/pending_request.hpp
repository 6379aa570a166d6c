#pragma once
// A custom-scheme request of a page, held until it is answered. Every
// responder made for it shares one of these; when the last one goes away
// unanswered, the request is released (on the main thread, where the engine
// wants its objects touched) and the page is left without an answer.
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace halvo::shell::gtk {

class PendingRequest {
 public:
  // Main thread; takes a reference on the request.
  explicit PendingRequest(WebKitURISchemeRequest* request);
  ~PendingRequest();
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  // Any thread. The first answer wins; later ones are dropped.
  static void answer(const std::shared_ptr<PendingRequest>& self, SchemeResponse response);
  // Main thread: fails the request with a network error instead.
  void fail(const std::string& message);

 private:
  bool claim() { return !answered_.exchange(true); }

  GObjectPtr<WebKitURISchemeRequest> request_;  // touched on the main thread only
  std::atomic<bool> answered_{false};
};

// A responder that answers the shared request.
SchemeResponder make_responder(std::shared_ptr<PendingRequest> pending);

}  // namespace halvo::shell::gtk
