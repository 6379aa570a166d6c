#pragma once
// Keeps a window useful when its page cannot be shown: a failed load shows
// the program's own error page, and the front-end is tried again with a
// growing delay until it answers; a page whose process died is loaded
// again, unless it died twice in a short time, when the error page waits
// for the user's Retry instead of looping.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/url.hpp"
#include "shell/shell.hpp"

namespace halvo::window {

struct RecoveryTiming {
  std::chrono::milliseconds first_retry{1000};
  std::chrono::milliseconds longest_retry{30000};
  // A second crash within this time of the first is not retried by itself.
  std::chrono::milliseconds crash_loop{15000};
};

class LoadRecovery : public std::enable_shared_from_this<LoadRecovery> {
 public:
  // `frontend` is the address whose failures are retried by themselves;
  // other addresses get the error page and wait for Retry.
  LoadRecovery(shell::EventLoop& loop, Url frontend, RecoveryTiming timing = {});

  void attach(std::weak_ptr<shell::WebView> webview) { webview_ = std::move(webview); }

  // Main thread, from the web view's callbacks.
  void load_failed(const shell::LoadFailure& failure);
  void document_committed(shell::DocumentId document);
  void content_process_gone();

 private:
  using Clock = std::chrono::steady_clock;

  bool is_frontend(const std::string& address) const;
  void show_error(const std::string& heading, const std::string& message, const std::string& address,
                  bool retry_by_itself);
  void retry(std::uint64_t attempt, const std::string& address);

  shell::EventLoop& loop_;
  Url frontend_;
  RecoveryTiming timing_;
  std::weak_ptr<shell::WebView> webview_;
  std::chrono::milliseconds delay_;
  // Counts error pages shown; a scheduled retry runs only if no other
  // document came since it was scheduled.
  std::uint64_t attempt_ = 0;
  bool error_page_pending_ = false;  // the next commit is our own page
  bool showing_error_page_ = false;
  std::optional<Clock::time_point> last_crash_;
};

}  // namespace halvo::window
