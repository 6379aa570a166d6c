#pragma once
// Links of the program's scheme reaching the front-end: each argument of a
// start (this one's, or a later start's handed over) that is such a link
// comes to the main window's page as the event shell://open-url when a
// document of the front-end shows there and listens for it; otherwise it
// waits in the inbox until the page takes it. Anything else is ignored,
// with a line on standard error that names no link (a link may carry a
// sign-in code): one for each of the first ten of a start, one for the rest.
#include <memory>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "bridge/event_bus.hpp"
#include "commands/links/link_inbox.hpp"
#include "window/webview_directory.hpp"

namespace halvo::window {

inline constexpr const char* kOpenUrlEvent = "shell://open-url";

struct LinkDelivery {
  std::shared_ptr<LinkInbox> inbox;
  std::shared_ptr<bridge::EventBus> events;
  std::shared_ptr<WebviewDirectory> webviews;
  std::string main_label;  // the main window's, and its web view's
  Url frontend;

  // Main thread, or any thread before the windows exist.
  void take(const std::vector<std::string>& arguments) const;

 private:
  bool front_end_listens() const;
};

}  // namespace halvo::window
