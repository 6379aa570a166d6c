#pragma once
// What the web view makes of WebView2's navigation and process events:
// document numbers, load failures and the page process's end.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/shell.hpp"

namespace halvo::shell::win32 {

struct NavigationOutcome {
  bool commit = false;                 // a new document counts from now
  std::optional<LoadFailure> failure;  // a failure to report
};

// Counts the main frame's documents and remembers the address of each
// navigation until it ends.
class DocumentTracker {
 public:
  // Whether documents are counted when their content starts loading (the
  // web view reports it) rather than when their navigation completes.
  void set_commit_on_load_start(bool on) { commit_on_load_start_ = on; }
  DocumentId document() const { return document_; }
  DocumentId commit() { return ++document_; }

  void started(std::uint64_t navigation, std::string uri);
  // `web_error_status` is the web view's COREWEBVIEW2_WEB_ERROR_STATUS.
  NavigationOutcome completed(std::uint64_t navigation, bool success, int web_error_status);

 private:
  bool commit_on_load_start_ = true;
  DocumentId document_ = 0;
  // Navigations under way; a page cannot make this grow without bound.
  std::deque<std::pair<std::uint64_t, std::string>> navigations_;
};

// Whether two addresses share their origin (scheme, host and port as the
// engine writes them); an address without an authority ("about:blank",
// "data:...") only matches itself.
bool same_origin(std::string_view a, std::string_view b);

// The text of a COREWEBVIEW2_WEB_ERROR_STATUS.
std::string web_error_text(int web_error_status);

// Whether a COREWEBVIEW2_PROCESS_FAILED_KIND leaves the page without its
// process (the browser's or the main frame's renderer ended), as opposed to
// a frame's renderer, a helper process or a page that hangs.
bool page_process_gone(int process_failed_kind);

}  // namespace halvo::shell::win32
