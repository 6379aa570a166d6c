#pragma once
// The open web views by label, for code that reaches a page from any
// thread (events, channels): it evaluates scripts without holding the web
// view alive.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace halvo::window {

class WebviewDirectory {
 public:
  void add(const std::shared_ptr<shell::WebView>& webview);
  void remove(const std::string& label);
  // Evaluates the script in the web view (in that document, when one is
  // named); does nothing when no such web view is open.
  void evaluate(const std::string& label, std::optional<shell::DocumentId> document, std::string script) const;
  // The address of the page the web view shows; nothing when it is closed.
  std::optional<std::string> url(const std::string& label) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::weak_ptr<shell::WebView>> webviews_;
};

}  // namespace halvo::window
