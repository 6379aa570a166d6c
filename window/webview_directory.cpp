/*
 * Maps labels to web views behind one mutex and forwards scripts and address queries to them. The
 * map holds weak pointers, so an entry can outlast its web view. Lookups turn the entry into a
 * shared pointer under the mutex and call the web view only after releasing it.
 */
#include "window/webview_directory.hpp"

namespace halvo::window {

void WebviewDirectory::add(const std::shared_ptr<shell::WebView>& webview) {
  std::lock_guard lock(mutex_);
  // A second web view with the same label replaces the first entry.
  webviews_[webview->label()] = webview;
}

void WebviewDirectory::remove(const std::string& label) {
  std::lock_guard lock(mutex_);
  webviews_.erase(label);
}

void WebviewDirectory::evaluate(const std::string& label, std::optional<shell::DocumentId> document,
                                std::string script) const {
  std::shared_ptr<shell::WebView> webview;
  {
    std::lock_guard lock(mutex_);
    auto found = webviews_.find(label);
    if (found != webviews_.end()) webview = found->second.lock();
  }
  // Empty both for an unknown label and for a web view already destroyed.
  if (!webview) return;
  if (document) {
    webview->evaluate_script_in_document(*document, std::move(script));
  } else {
    webview->evaluate_script(std::move(script));
  }
}

std::optional<std::string> WebviewDirectory::url(const std::string& label) const {
  std::shared_ptr<shell::WebView> webview;
  {
    std::lock_guard lock(mutex_);
    auto found = webviews_.find(label);
    if (found != webviews_.end()) webview = found->second.lock();
  }
  if (!webview) return std::nullopt;
  return webview->url();
}

}  // namespace halvo::window
