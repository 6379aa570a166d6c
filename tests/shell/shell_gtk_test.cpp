// The GTK window shell driven directly: custom schemes answered from other
// threads, document-start scripts, page messages, ordered script evaluation
// from many threads, and the run events. Needs a display (Xvfb).
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "shell/shell.hpp"

namespace halvo::shell {
namespace {

constexpr const char* kPage = R"(<!doctype html><title>shell test</title><script>
  window.seen = [];
  window.webkit.messageHandlers.ipc.postMessage("started:" + window.startedEarly);
</script>)";

TEST(GtkShell, ServesSchemesRunsScriptsInOrderAndReportsRunEvents) {
  auto created = create_event_loop();
  ASSERT_TRUE(created) << created.error();
  auto& loop = *created.value();

  std::vector<std::string> messages;
  std::vector<SchemeRequest> requests;
  std::vector<RunEventKind> events;
  std::optional<int> requested_code;
  std::shared_ptr<Window> window;
  std::shared_ptr<WebView> webview;
  constexpr int kThreads = 4, kScriptsPerThread = 50;

  auto on_message = [&](PageMessage message) {
    messages.push_back(message.body);
    if (message.body.starts_with("started:")) {
      EXPECT_EQ(message.origin_url, "shell://localhost/index.html");
      EXPECT_EQ(message.webview_label, "probe");
      // Every thread evaluates scripts; a global counter taken under one lock
      // fixes the order the page must see them in.
      std::mutex order;
      int counter = 0;
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
          for (int i = 0; i < kScriptsPerThread; ++i) {
            std::lock_guard lock(order);
            webview->evaluate_script("window.seen.push(" + std::to_string(counter++) + ")");
          }
        });
      }
      for (auto& t : threads) t.join();
      webview->evaluate_script(
          "window.webkit.messageHandlers.ipc.postMessage('seen:' + window.seen.join(','))");
    } else if (message.body.starts_with("seen:")) {
      loop.request_exit(3);
    }
  };

  int code = loop.run([&](RunEvent& event) {
    events.push_back(event.kind);
    if (event.kind == RunEventKind::ExitRequested) requested_code = event.exit_code;
    if (event.kind != RunEventKind::Ready) return;
    WindowConfig config;
    config.label = "probe";
    config.title = "shell probe";
    auto made = loop.create_window(config, nullptr);
    ASSERT_TRUE(made) << made.error();
    window = made.value();
    WebViewOptions options;
    options.label = "probe";
    options.url = custom_scheme_base("shell") + "index.html";
    options.document_start_scripts = {"window.startedEarly = 'yes';"};
    options.on_message = on_message;
    options.schemes = {{"shell", [&](SchemeRequest request, SchemeResponder respond) {
                          requests.push_back(request);
                          // Answered from another thread, as async commands do.
                          std::thread([respond] {
                            respond({200, {{"Content-Type", "text/html"}}, kPage});
                          }).detach();
                        }}};
    auto view = loop.create_webview(*window, std::move(options));
    ASSERT_TRUE(view) << view.error();
    webview = view.value();
    EXPECT_EQ(window->title(), "shell probe");
  });

  EXPECT_EQ(code, 3);
  EXPECT_EQ(requested_code, 3);
  EXPECT_EQ(events, (std::vector<RunEventKind>{RunEventKind::Ready, RunEventKind::ExitRequested,
                                               RunEventKind::Exit}));
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].uri, "shell://localhost/index.html");
  EXPECT_EQ(requests[0].webview_label, "probe");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "started:yes");
  std::string expected = "seen:";
  for (int i = 0; i < kThreads * kScriptsPerThread; ++i) {
    expected += (i ? "," : "") + std::to_string(i);
  }
  EXPECT_EQ(messages[1], expected);
}

}  // namespace
}  // namespace halvo::shell
