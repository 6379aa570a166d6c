// What a window does when its page cannot be shown, driven with a web view
// and an event loop that only record what they are asked.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_webview.hpp"
#include "tests/support/timer_loop.hpp"
#include "window/error_page.hpp"
#include "window/load_recovery.hpp"

namespace halvo::window {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeWebView;
using testing_support::TimerLoop;

constexpr const char* kFrontend = "https://app.halvo.test/";

// Joins a LoadRecovery to a recording view and loop. The recovery is built from both, so it is
// declared after them.
struct Window {
  TimerLoop loop;
  std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>("main", kFrontend);
  std::shared_ptr<LoadRecovery> recovery =
      std::make_shared<LoadRecovery>(loop, Url::parse(kFrontend).value(), RecoveryTiming{1s, 8s, 15s});

  Window() { recovery->attach(view); }

  // The engine's side of showing a page: it commits a document.
  void fail(const std::string& url, const std::string& message = "Could not connect: Connection refused") {
    // The failure is reported first, and only then the commit of the error page it put up. That
    // commit must not count as a successful load, or the retry just scheduled would be cancelled.
    recovery->load_failed({url, message});
    view->commit();
    recovery->document_committed(view->document());
  }
  // A commit with no failure before it, which is what ends a run of failures and clears a waiting
  // timer.
  void page_loaded() {
    view->commit();
    recovery->document_committed(view->document());
  }
};

TEST(LoadRecovery, TheFrontEndIsTriedAgainWithGrowingDelaysUntilItLoads) {
  Window w;
  w.fail(kFrontend);
  ASSERT_EQ(w.view->error_pages.size(), 1u);
  // Each recorded error page is a pair: the markup first, then the address it stands for.
  EXPECT_EQ(w.view->error_pages[0].second, kFrontend);
  EXPECT_NE(w.view->error_pages[0].first.find("Connection refused"), std::string::npos);
  EXPECT_NE(w.view->error_pages[0].first.find("data-retry-in=\"1\""), std::string::npos);

  std::vector<std::chrono::milliseconds> delays;
  for (int attempt = 0; attempt < 6; ++attempt) {
    ASSERT_EQ(w.loop.timers.size(), 1u);
    delays.push_back(w.loop.timers[0].delay);
    // Moves the view away from the front-end, so the address check after the timer passes only if
    // the retry really navigated.
    w.view->navigate("about:blank");
    w.loop.fire();
    EXPECT_EQ(w.view->url(), kFrontend) << "the retry loads the front-end again";
    w.fail(kFrontend);
  }
  // The wait doubles from 1s up to the 8s given in RecoveryTiming and then stays there, however
  // many tries follow.
  EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 8s, 8s}));

  // It answers at last: the page loads, and a later failure starts afresh.
  w.loop.fire();
  w.page_loaded();
  EXPECT_TRUE(w.loop.timers.empty());
  w.fail(kFrontend);
  ASSERT_EQ(w.loop.timers.size(), 1u);
  EXPECT_EQ(w.loop.timers[0].delay, 1s);
}

TEST(LoadRecovery, APageThatLoadsInBetweenCancelsTheScheduledTry) {
  Window w;
  w.fail(kFrontend);
  w.view->navigate("https://app.halvo.test/other");
  w.page_loaded();  // the user's Retry worked before the timer
  // A retry still alive here would load kFrontend, and the address would no longer be /other.
  w.loop.fire();
  EXPECT_EQ(w.view->url(), "https://app.halvo.test/other");
}

TEST(LoadRecovery, OtherAddressesWaitForTheUsersRetry) {
  Window w;
  w.fail("https://elsewhere.test/page", "Could not resolve host");
  ASSERT_EQ(w.view->error_pages.size(), 1u);
  EXPECT_TRUE(w.loop.timers.empty());
  // An empty retry value in the markup goes with the absence of a timer; the front-end's first
  // failure has "1" in the same place.
  EXPECT_NE(w.view->error_pages[0].first.find("data-retry-in=\"\""), std::string::npos);
  // The same host on another port is not the front-end either.
  w.fail("https://app.halvo.test:8443/");
  EXPECT_TRUE(w.loop.timers.empty());
}

TEST(LoadRecovery, ADeadPageProcessIsReloadedOnceThenWaitsForRetry) {
  Window w;
  w.view->navigate("https://app.halvo.test/deep/page");
  // The first loss reloads the address the view was showing, not the front-end's root, and puts up
  // no error page. A second loss straight after shows the error page even though the page had
  // loaded in between.
  w.recovery->content_process_gone();
  EXPECT_EQ(w.view->url(), "https://app.halvo.test/deep/page");
  EXPECT_TRUE(w.view->error_pages.empty());
  w.page_loaded();

  w.recovery->content_process_gone();  // again, at once
  ASSERT_EQ(w.view->error_pages.size(), 1u);
  EXPECT_EQ(w.view->error_pages[0].second, "https://app.halvo.test/deep/page");
  EXPECT_TRUE(w.loop.timers.empty()) << "no loop of reloads";
}

TEST(ErrorPage, EveryValueIsWrittenAsTextNotMarkup) {
  // The message carries a template token and the address a quote that would end its attribute.
  // Inserted values must be escaped and must not be searched for tokens again.
  std::string page = render_error_page({"Can't reach <b>", "refused <script>alert(1)</script> {{ADDRESS}}",
                                        "https://x.test/?a=\"><img src=x onerror=alert(1)>", 3});
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("refused &lt;script&gt;alert(1)&lt;/script&gt; {{ADDRESS}}"), std::string::npos)
      << "a token inside a value stays as written";
  EXPECT_NE(page.find("data-address=\"https://x.test/?a=&quot;&gt;&lt;img"), std::string::npos);
  EXPECT_NE(page.find("Can&#39;t reach &lt;b&gt;"), std::string::npos);
  EXPECT_NE(page.find("data-retry-in=\"3\""), std::string::npos);
  EXPECT_NE(page.find("<button id=\"retry\""), std::string::npos);
}

}  // namespace
}  // namespace halvo::window
