/*
 * Decides what a web view shows after a failed load or the loss of its content process. show_error
 * puts up the error page and may schedule retry; document_committed, which also hears of the error
 * page's own commit, settles whether that retry still counts. Until attach supplies a live web
 * view, failures show nothing.
 */
#include "window/load_recovery.hpp"

#include <algorithm>

#include "window/error_page.hpp"

namespace halvo::window {

LoadRecovery::LoadRecovery(shell::EventLoop& loop, Url frontend, RecoveryTiming timing)
    : loop_(loop), frontend_(std::move(frontend)), timing_(timing), delay_(timing.first_retry) {}

bool LoadRecovery::is_frontend(const std::string& address) const {
  auto url = Url::parse(address);
  return url && url->scheme == frontend_.scheme && url->host == frontend_.host &&
         url->port_or_default() == frontend_.port_or_default();
}

void LoadRecovery::load_failed(const shell::LoadFailure& failure) {
  bool by_itself = is_frontend(failure.url);
  show_error("Can't reach the page", failure.message, failure.url, by_itself);
}

void LoadRecovery::show_error(const std::string& heading, const std::string& message,
                              const std::string& address, bool retry_by_itself) {
  auto webview = webview_.lock();
  if (!webview) return;
  // Makes any retry scheduled earlier stale, even when this page schedules none.
  std::uint64_t attempt = ++attempt_;
  std::optional<int> seconds;
  if (retry_by_itself) {
    // Rounds up to whole seconds: 1000 ms gives 1, 1500 ms gives 2.
    seconds = static_cast<int>((delay_.count() + 999) / 1000);
    // A weak pointer, so a waiting timer neither keeps this object alive nor touches it once it is
    // gone.
    std::weak_ptr<LoadRecovery> self = weak_from_this();
    loop_.post_after(delay_, [self, attempt, address] {
      if (auto recovery = self.lock()) recovery->retry(attempt, address);
    });
  }
  error_page_pending_ = true;
  webview->show_error_page(render_error_page({heading, message, address, seconds}), address);
}

void LoadRecovery::retry(std::uint64_t attempt, const std::string& address) {
  // Anything shown since (the page itself, or a newer error) cancels this try.
  if (attempt != attempt_ || !showing_error_page_) return;
  auto webview = webview_.lock();
  if (!webview) return;
  // Only a retry that runs lengthens the delay: with the default timing 1, 2, 4, 8, 16, then 30
  // seconds.
  delay_ = std::min(delay_ * 2, timing_.longest_retry);
  webview->navigate(address);
}

void LoadRecovery::document_committed(shell::DocumentId) {
  // The error page's own commit leaves attempt_ and delay_ alone, or it would cancel the retry
  // just scheduled.
  if (error_page_pending_) {
    error_page_pending_ = false;
    showing_error_page_ = true;
    return;
  }
  // A page of its own came: the next failure starts the delays afresh.
  showing_error_page_ = false;
  ++attempt_;
  delay_ = timing_.first_retry;
}

void LoadRecovery::content_process_gone() {
  auto webview = webview_.lock();
  if (!webview) return;
  auto now = Clock::now();
  bool looping = last_crash_ && now - *last_crash_ < timing_.crash_loop;
  // Updated at every crash, so the time is measured from the latest one: by default, crashes at 0,
  // 10 and 20 seconds reload once, then show the error page twice.
  last_crash_ = now;
  std::string address = webview->url();
  if (address.empty()) address = frontend_.to_string();
  if (looping) {
    show_error("The page stopped unexpectedly",
               "The process that shows the page ended twice in a short time.", address, false);
    return;
  }
  webview->navigate(address);
}

}  // namespace halvo::window
