// The GTK window shell driven directly in a real web view: custom schemes
// answered from other threads, document-start scripts, the message wire and
// who can reach it, documents, request bodies, load failures, the web
// process's end and delayed tasks. Needs a display (Xvfb).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "shell/gtk/backend.hpp"
#include "shell/shell.hpp"

namespace halvo::shell {
namespace {

using namespace std::chrono_literals;

// The text/html type makes the engine parse the body as a page and run its scripts, which the
// tests depend on for their messages.
SchemeResponse html(std::string body) { return {200, {{"Content-Type", "text/html"}}, std::move(body)}; }

// One event loop, one window and one web view, run until the test calls
// finish() or the time limit passes.
class Session {
 public:
  // A constructor cannot return a failure, so it is recorded here and loop_ stays null; run()
  // checks for that and returns false.
  Session() {
    auto created = create_event_loop();
    if (!created) ADD_FAILURE() << created.error();
    else loop_ = std::move(created.value());
  }
  ~Session() { *alive_ = false; }

  EventLoop& loop() { return *loop_; }
  // Valid once run() has created the web view on the Ready event. The callbacks given in the
  // options may use it because they fire after that; before run() the pointer is null.
  WebView& view() { return *view_; }

  // Returns false when the time ran out first.
  bool run(WebViewOptions options, std::chrono::milliseconds limit = 30s) {
    if (!loop_) return false;
    bool timed_out = false;
    // The loop's run() blocks until the loop ends, so the callback may refer to this call's
    // locals. It moves the options into the web view, so it depends on Ready coming once.
    loop_->run([&](RunEvent& event) {
      if (event.kind != RunEventKind::Ready) return;
      WindowConfig config;
      config.label = "probe";
      config.title = "shell probe";
      auto window = loop_->create_window(config, nullptr);
      ASSERT_TRUE(window) << window.error();
      window_ = window.value();
      if (options.label.empty()) options.label = "probe";
      auto view = loop_->create_webview(*window_, std::move(options));
      ASSERT_TRUE(view) << view.error();
      view_ = view.value();
      // The timer may outlive this session; it checks that it does not.
      loop_->post_after(limit, [this, alive = alive_, &timed_out] {
        // The flag must be read before anything else: once the session is gone, window_ and
        // timed_out are gone too. The timer holds its own share of the flag, which the destructor
        // sets to false.
        if (!*alive || !window_) return;
        timed_out = true;
        finish();
      });
    });
    return !timed_out;
  }

  // Closing the only window ends the loop.
  void finish() {
    // Without a window there is nothing to close, so a call before Ready has no effect.
    if (window_) window_->close();
  }

 private:
  std::unique_ptr<EventLoop> loop_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<WebView> view_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A scheme handler serving fixed pages by path ("shell://localhost/<path>").
SchemeHandler pages(std::map<std::string, std::string> by_path) {
  return [by_path = std::move(by_path)](SchemeRequest request, SchemeResponder respond) {
    std::string path = request.uri.substr(request.uri.find("/", request.uri.find("://") + 3) + 1);
    auto it = by_path.find(path);
    if (it == by_path.end()) return respond({404, {{"Content-Type", "text/plain"}}, "no page"});
    respond(html(it->second));
  };
}

std::string path_of(const std::string& uri) {
  return uri.substr(uri.find("/", uri.find("://") + 3));
}

// The first message carries a value that the document-start script sets. Had that script run after
// the page's own, the message would read "started:undefined".
constexpr const char* kPage = R"(<!doctype html><title>shell test</title><script>
  window.seen = [];
  window.ipc.postMessage("started:" + window.startedEarly);
</script>)";

// The page's "started" message sets off 4 threads with 50 scripts each, which push the numbers 0
// to 199 into the page. A last script sends the list back, and its arrival asks the loop to exit
// with code 3. That code must show both in the ExitRequested event and in what run() returns.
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
      // This handler waits for the threads, so evaluate_script must be able to queue a script
      // without the loop turning. Joining first also puts the script that reports the list behind
      // all 200 pushes.
      for (auto& t : threads) t.join();
      webview->evaluate_script("window.ipc.postMessage('seen:' + window.seen.join(','))");
    } else if (message.body.starts_with("seen:")) {
      // The exit is asked for while the window is still open, so the loop ends through the request
      // and not through a closed window.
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
    // The thread takes its own copy of the responder, because the handler returns, and its
    // parameter ends, possibly before the answer is sent.
    options.schemes = {{"shell", [&](SchemeRequest request, SchemeResponder respond) {
                          requests.push_back(request);
                          // Answered from another thread, as async commands do.
                          std::thread([respond] { respond(html(kPage)); }).detach();
                        }}};
    auto view = loop.create_webview(*window, std::move(options));
    ASSERT_TRUE(view) << view.error();
    webview = view.value();
    EXPECT_EQ(window->title(), "shell probe");
  });

  EXPECT_EQ(code, 3);
  EXPECT_EQ(requested_code, 3);
  // The whole list is compared, so an event reported twice or out of order fails the test as well
  // as a missing one.
  EXPECT_EQ(events, (std::vector<RunEventKind>{RunEventKind::Ready, RunEventKind::ExitRequested,
                                               RunEventKind::Exit}));
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].uri, "shell://localhost/index.html");
  EXPECT_EQ(requests[0].webview_label, "probe");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "started:yes");
  // Builds "seen:0,1,2" and so on up to 199, with no comma before the first number.
  std::string expected = "seen:";
  for (int i = 0; i < kThreads * kScriptsPerThread; ++i) {
    expected += (i ? "," : "") + std::to_string(i);
  }
  EXPECT_EQ(messages[1], expected);
}

// The top page reports what its own listener sees; the frame, from another
// origin, looks for the message handler and posts a marked message to its
// parent, then reports what it found through the parent page.
constexpr const char* kTopPage = R"(<!doctype html><script>
  window.addEventListener("message", (event) => {
    window.ipc.postMessage("saw:" + JSON.stringify(event.data));
  });
  window.addEventListener("halvo:ipc", (event) => {
    window.ipc.postMessage("page-heard:" + JSON.stringify(event.detail));
  });
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  window.ipc.postMessage("top-handler:" + Boolean(handler));
  window.ipc.postMessage("from-top");
</script><iframe src="other://localhost/frame.html"></iframe>)";

// Dispatching on a parent of another origin throws, and the error's name goes into the report. The
// report is posted last, and messages from one window to another arrive in order, so the test can
// end on it knowing that the marked message has been seen.
constexpr const char* kFramePage = R"(<!doctype html><script>
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  parent.postMessage({ "halvo:ipc": "from-frame" }, "*");
  if (handler) handler.postMessage("frame-handler-post");
  window.dispatchEvent(new CustomEvent("halvo:ipc", { detail: "frame-own-window" }));
  let reached = "no";
  try {
    parent.dispatchEvent(new CustomEvent("halvo:ipc", { detail: "frame-to-parent" }));
    reached = "yes";
  } catch (error) {
    reached = error.name;
  }
  parent.postMessage({ report: "handler=" + Boolean(handler) + ",ipc=" + ("ipc" in window) +
                               ",dispatch=" + reached }, "*");
</script>)";

TEST(GtkShell, OnlyTheMainFramesOwnPageReachesTheMessageWire) {
  Session session;
  std::vector<PageMessage> messages;
  WebViewOptions options;
  options.url = "shell://localhost/top.html";
  // The pages share the host "localhost" but not the scheme, which is enough to make the frame a
  // different origin from the top page.
  options.schemes = {{"shell", pages({{"top.html", kTopPage}})},
                     {"other", pages({{"frame.html", kFramePage}})}};
  options.on_message = [&](PageMessage message) {
    messages.push_back(message);
    if (message.body.starts_with("saw:{\"report\"")) session.finish();
  };
  ASSERT_TRUE(session.run(std::move(options)));

  std::vector<std::string> bodies;
  for (const auto& message : messages) {
    bodies.push_back(message.body);
    // The frame's words do turn up in some bodies, but as the top page's listener repeats them;
    // each message must therefore carry the top page's address.
    EXPECT_EQ(message.origin_url, "shell://localhost/top.html");
  }
  // The frame's marked message reaches the page's own listener as any message
  // would, and the relay does not forward it; the frame cannot dispatch on
  // the top window, and what it dispatches on its own window goes nowhere.
  // The top page's own messages never reach the page's listeners.
  EXPECT_EQ(bodies, (std::vector<std::string>{
                        "top-handler:false",
                        "from-top",
                        R"(saw:{"halvo:ipc":"from-frame"})",
                        R"(saw:{"report":"handler=false,ipc=false,dispatch=SecurityError"})",
                    }));
}

// Each line of the page posts something odd; the last one a plain "end".
constexpr const char* kJunkPage = R"(<!doctype html><script>
  const errors = [];
  const pageError = console.error.bind(console);
  console.error = (...args) => { errors.push(args.join(" ")); pageError(...args); };
  window.reportErrors = () => window.ipc.postMessage("errors:" + JSON.stringify(errors));
  window.ipc.postMessage("\ud800");
  window.ipc.postMessage("a\udc00b\ud83d");
  window.ipc.postMessage("x".repeat(1001));
  window.ipc.postMessage("\u00e9".repeat(600));
  for (const value of [42, null, undefined, {}, ["text"], new Uint8Array(4)]) window.ipc.postMessage(value);
  window.dispatchEvent(new CustomEvent("halvo:ipc", { detail: 5 }));
  window.dispatchEvent(new CustomEvent("halvo:ipc", { detail: { toString: () => "object" } }));
  window.ipc.postMessage("throw");
  fetch("shell://localhost/throw").then(
      async (r) => window.ipc.postMessage("fetched:" + r.status + ":" + r.headers.get("Content-Type")),
      (e) => window.ipc.postMessage("fetch-failed:" + e));
</script>)";

// The page posts two strings with lone surrogates, two that are too long, six values that are no
// strings and two events with odd details. Then it sets off a failure in each handler. Five
// messages should get through: the two repaired strings, "throw", the outcome of the fetch and the
// collected console errors.
TEST(GtkShell, JunkOnTheWireLeavesTheLoopRunning) {
  Session session;
  std::vector<std::string> bodies;
  WebViewOptions options;
  options.url = "shell://localhost/junk.html";
  // The two long strings test different counts: 1001 times "x" is over 1000 in characters already,
  // while 600 times "é" is 600 characters but 1200 bytes in UTF-8, so it passes a count of
  // characters and has to be stopped by the count of bytes.
  options.max_request_body = 1000;
  options.schemes = {{"shell", [](SchemeRequest request, SchemeResponder respond) {
                        // The handler throws without having answered. The shell must turn that
                        // into a reply, which the page's fetch sees as status 500 with a plain
                        // text body.
                        if (request.uri.ends_with("/throw")) throw std::runtime_error("handler broke");
                        respond(html(kJunkPage));
                      }}};
  options.on_message = [&](PageMessage message) {
    bodies.push_back(message.body);
    // The body is recorded before the throw, so the message still counts as arrived. The text ends
    // in a byte that is not valid UTF-8, to show that it is repaired on its way to the page's
    // console.
    if (message.body == "throw") throw std::runtime_error("message handler broke \xff");
    if (message.body.starts_with("fetched:") || message.body.starts_with("fetch-failed:")) {
      // The errors are asked for after the fetch has ended, which the page starts last, so the
      // earlier failures have had time to reach its console.
      session.view().evaluate_script("window.reportErrors()");
    }
    if (message.body.starts_with("errors:")) session.finish();
  };
  ASSERT_TRUE(session.run(std::move(options)));

  ASSERT_EQ(bodies.size(), 5u);
  // Lone surrogates arrive as U+FFFD.
  EXPECT_EQ(bodies[0], "\xef\xbf\xbd");
  // The literal is split because "b" is a hex digit: written in one piece, "\xbdb" would be read
  // as a single escape.
  EXPECT_EQ(bodies[1], "a\xef\xbf\xbd" "b\xef\xbf\xbd");
  // Over the limit (in characters in the page, in bytes here) and anything
  // not a string never arrive.
  EXPECT_EQ(bodies[2], "throw");
  EXPECT_EQ(bodies[3], "fetched:500:text/plain; charset=utf-8");
  // The handler's failure shows on the page's console, its text made valid.
  EXPECT_NE(bodies[4].find("message handler failed: message handler broke \xef\xbf\xbd"),
            std::string::npos)
      << bodies[4];
  EXPECT_NE(bodies[4].find("over the limit of 1000"), std::string::npos) << bodies[4];
}

// Scripts evaluated while a page message is handled go to the page together;
// each still runs on its own terms: in order, one that throws, ends in a
// line comment or declares a name another declares too leaving the others
// whole, and a script for an old document still dropped.
TEST(GtkShell, ScriptsCausedByOneMessageRunInOrderEachOnItsOwn) {
  Session session;
  std::vector<std::string> bodies;
  WebViewOptions options;
  options.url = "shell://localhost/page.html";
  options.schemes = {{"shell", pages({{"page.html", "<script>window.ipc.postMessage('go')</script>"}})}};
  options.on_message = [&](PageMessage message) {
    bodies.push_back(message.body);
    if (message.body != "go") {
      // The last script's message ends the session. Had the script for the other document run, its
      // message would already stand in the list between "first" and "second".
      if (message.body == "fourth") session.finish();
      return;
    }
    auto& view = session.view();
    // If the scripts were simply joined on one line, this trailing comment would swallow the ones
    // after it.
    view.evaluate_script("window.ipc.postMessage('first') // a comment to the line's end");
    view.evaluate_script("throw new Error('one script fails')");
    // One above the current number names a document that is not loaded, so this script must be
    // dropped while its neighbours run.
    view.evaluate_script_in_document(message.document + 1, "window.ipc.postMessage('old document')");
    view.evaluate_script_in_document(message.document, "const second = 'second'; window.ipc.postMessage(second)");
    // The same constant as in the script before. In one shared scope the second declaration would
    // be an error and "third" would never arrive, so each script needs a scope of its own.
    view.evaluate_script("const second = 'again'; window.ipc.postMessage('third')");
    view.evaluate_script("window.ipc.postMessage('fourth')");
  };
  ASSERT_TRUE(session.run(std::move(options)));
  EXPECT_EQ(bodies, (std::vector<std::string>{"go", "first", "second", "third", "fourth"}));
}

// The number starts at 0 and grows by one with each commit. The request for a.html is stamped 0,
// its commit makes the number 1, and its ping carries 1. The request for b.html still carries 1,
// because the old document is in place until the new one commits as 2.
TEST(GtkShell, DocumentsCountCommitsStampArrivalsAndGateScripts) {
  Session session;
  std::vector<DocumentId> committed;
  std::vector<std::pair<std::string, DocumentId>> requests;
  std::vector<std::pair<std::string, DocumentId>> messages;
  // The page posts "ready" after its own fetch is answered, so each document yields a stamped
  // request and then a stamped message, in a fixed order.
  constexpr const char* kPost = "<!doctype html><script>fetch('shell://localhost/ping').then("
                                "() => window.ipc.postMessage('ready:' + location.pathname));"
                                "</script>";
  WebViewOptions options;
  options.url = "shell://localhost/a.html";
  options.schemes = {{"shell", [&](SchemeRequest request, SchemeResponder respond) {
                        requests.emplace_back(path_of(request.uri), request.document);
                        respond(html(kPost));
                      }}};
  options.on_document_committed = [&](DocumentId document) {
    // The view must already give the new number when the callback runs, so that code called from
    // here can address scripts to the new document.
    EXPECT_EQ(document, session.view().document());
    committed.push_back(document);
  };
  options.on_message = [&](PageMessage message) {
    messages.emplace_back(message.body, message.document);
    WebView& view = session.view();
    EXPECT_EQ(message.document, view.document());
    if (message.body == "ready:/a.html") {
      view.evaluate_script_in_document(message.document,
                                       "window.ipc.postMessage('kept:' + location.pathname)");
      // Number 2 does not exist yet at this point, though b.html will soon get it. The script must
      // be dropped at once and not kept for that document, or "early" would show up among the
      // messages.
      view.evaluate_script_in_document(message.document + 1, "window.ipc.postMessage('early')");
      view.navigate("shell://localhost/b.html");
    } else if (message.body == "ready:/b.html") {
      // Addressed to a.html, which has been replaced. "fresh" is queued behind it and ends the
      // session, so a stale script that ran would have left its message first.
      view.evaluate_script_in_document(message.document - 1, "window.ipc.postMessage('stale')");
      // From another thread, queued behind the script above.
      std::thread([&view, document = message.document] {
        view.evaluate_script_in_document(document, "window.ipc.postMessage('fresh')");
      }).join();
    } else if (message.body == "fresh") {
      session.finish();
    }
  };
  ASSERT_TRUE(session.run(std::move(options)));

  EXPECT_EQ(committed, (std::vector<DocumentId>{1, 2}));
  // A document's own request arrives before it commits.
  EXPECT_EQ(requests, (std::vector<std::pair<std::string, DocumentId>>{
                          {"/a.html", 0}, {"/ping", 1}, {"/b.html", 1}, {"/ping", 2}}));
  EXPECT_EQ(messages, (std::vector<std::pair<std::string, DocumentId>>{
                          {"ready:/a.html", 1}, {"kept:/a.html", 1}, {"ready:/b.html", 2},
                          {"fresh", 2}}));
}

// The page posts bodies of the given sizes one after another; the handler
// checks each against the pattern the page filled it with.
struct BodyCase {
  // Goes into max_request_body. The limit itself is still allowed: 1000 bytes arrive whole under a
  // limit of 1000, and 1001 do not.
  std::size_t limit;
  std::vector<std::size_t> sizes;
};

// The page's script fills its bodies with the same formula, so the two must change together. Byte
// 0 is 7, byte 8 is 255 and byte 9 wraps to 30; neighbouring bytes differ, so a body shifted by
// one byte shows as garbled.
std::uint8_t pattern_byte(std::size_t i) { return static_cast<std::uint8_t>((i * 31 + 7) & 255); }

class RequestBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(RequestBodies, ArriveWholeOrMarkedTooLarge) {
  const BodyCase& body_case = GetParam();
  std::string sizes_js;
  // The list ends in a comma, which JavaScript accepts in an array without adding an element.
  for (std::size_t size : body_case.sizes) sizes_js += std::to_string(size) + ",";
  // Each reply is awaited before the next body is sent, so the replies come back in the order of
  // the sizes and can be compared as a list.
  std::string page = "<!doctype html><script>(async () => { for (const size of [" + sizes_js +
                     "]) { const body = new Uint8Array(size);"
                     "  for (let i = 0; i < size; ++i) body[i] = (i * 31 + 7) & 255;"
                     "  const reply = await fetch('shell://localhost/echo', { method: 'POST', body });"
                     "  window.ipc.postMessage(size + '=' + await reply.text()); }"
                     "  window.ipc.postMessage('done'); })();</script>";
  Session session;
  std::vector<std::string> replies;
  WebViewOptions options;
  options.url = "shell://localhost/bodies.html";
  options.max_request_body = body_case.limit;
  options.schemes = {{"shell", [&](SchemeRequest request, SchemeResponder respond) {
                        if (!request.uri.ends_with("/echo")) return respond(html(page));
                        bool intact = true;
                        for (std::size_t i = 0; i < request.body.size() && intact; ++i) {
                          intact = static_cast<std::uint8_t>(request.body[i]) == pattern_byte(i);
                        }
                        // A body over the limit arrives as a flag with no bytes. The size is still
                        // put into the answer, to show that no part of the body was handed over.
                        std::string answer = request.body_too_large
                                                 ? "too-large:" + std::to_string(request.body.size())
                                                 : std::to_string(request.body.size()) +
                                                       (intact ? ":intact" : ":garbled");
                        respond({200, {{"Content-Type", "text/plain"}}, answer});
                      }}};
  options.on_message = [&](PageMessage message) {
    if (message.body == "done") return session.finish();
    replies.push_back(message.body);
  };
  // Longer than the usual limit, because the page fills bodies of several megabytes byte by byte.
  ASSERT_TRUE(session.run(std::move(options), 60s));

  std::vector<std::string> expected;
  // With a limit of 1000, size 1000 gives "1000=1000:intact" and size 1001 gives
  // "1001=too-large:0".
  for (std::size_t size : body_case.sizes) {
    expected.push_back(std::to_string(size) + "=" +
                       (size > body_case.limit ? std::string("too-large:0")
                                               : std::to_string(size) + ":intact"));
  }
  EXPECT_EQ(replies, expected);
}

// Around the stack buffer (16 KiB) and the limits, and large bodies read in
// the background.
INSTANTIATE_TEST_SUITE_P(
    GtkShell, RequestBodies,
    ::testing::Values(BodyCase{1000, {0, 1, 999, 1000, 1001, 20000}},
                      BodyCase{std::size_t{9} << 20,
                               {16383, 16384, 16385, 1 << 20, 8 << 20, (std::size_t{9} << 20) + 1,
                                100}}));

// Two requests lose their responder without an answer, one inside the handler and one on another
// thread. The engine's request objects must be freed all the same, along with that of the page,
// which was answered.
TEST(GtkShell, ARequestLeftUnansweredIsReleased) {
  Session session;
  std::map<std::string, bool> finalized;  // by path
  gtk::watch_scheme_requests([&](GObject* request) {
    std::string path = path_of(webkit_uri_scheme_request_get_uri(WEBKIT_URI_SCHEME_REQUEST(request)));
    finalized[path] = false;
    // A weak reference does not keep the request alive; it calls back when the object goes away.
    // The flag therefore stays false for a request that something still holds.
    g_object_weak_ref(
        request,
        [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
        &finalized[path]);  // map nodes never move
  });
  // The page waits on both dropped requests for a while, then says how each
  // ended.
  constexpr const char* kPage = R"(<!doctype html><script>
    const wait = (ms) => new Promise((resolve) => setTimeout(() => resolve("pending"), ms));
    const outcome = (path) => Promise.race([
      fetch("shell://localhost/" + path).then((r) => "status " + r.status, (e) => "failed: " + e.name),
      wait(1500)]);
    Promise.all([outcome("drop"), outcome("drop-on-thread")]).then(
      (results) => window.ipc.postMessage(results.join("|")));
  </script>)";
  std::string outcome;
  WebViewOptions options;
  options.url = "shell://localhost/page.html";
  options.schemes = {{"shell", [&](SchemeRequest request, SchemeResponder respond) {
                        // Returning destroys the responder unanswered, which is the first way of
                        // dropping a request.
                        if (request.uri.ends_with("/drop")) return;
                        if (request.uri.ends_with("/drop-on-thread")) {
                          // The responder is moved, not copied, so that none is left in the
                          // handler and its end comes with the thread's closure.
                          std::thread([respond = std::move(respond)] {}).detach();
                          return;
                        }
                        // This is the page declared in this test, which hides the constant of the
                        // same name above.
                        respond(html(kPage));
                      }}};
  options.on_message = [&](PageMessage message) {
    outcome = message.body;
    // Releases posted from the thread have run by the next turn.
    session.loop().post([&] { session.finish(); });
  };
  ASSERT_TRUE(session.run(std::move(options)));
  // The watcher refers to this test's locals, so it has to be taken out before they go.
  gtk::watch_scheme_requests({});

  EXPECT_EQ(finalized, (std::map<std::string, bool>{
                           {"/drop", true}, {"/drop-on-thread", true}, {"/page.html", true}}));
  // The engine keeps the page's call waiting: no answer ever comes.
  EXPECT_EQ(outcome, "pending|pending");
}

// A port nothing listens on.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the system choose a free one at bind; getsockname then reads
  // back which it was. The socket never listens and is closed before the return, so a connection
  // to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The first page is interrupted by a navigation to a port that refuses. That failure shows the
// error page, whose first message causes a reload; the reload fails in the same way and shows the
// error page again, whose message ends the test.
TEST(GtkShell, FailedNavigationsAreReportedAndTheErrorPageRetriesOnReload) {
  Session session;
  std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  std::vector<LoadFailure> failures;
  std::vector<PageMessage> messages;
  SchemeResponder held;  // the first page never answers: navigating away interrupts it
  WebViewOptions options;
  options.url = "shell://localhost/slow.html";
  options.schemes = {{"shell", [&](SchemeRequest, SchemeResponder respond) {
                        // Holding the responder keeps the first request open, so that the load is
                        // still under way when the navigation interrupts it.
                        held = std::move(respond);
                        session.view().navigate(unreachable);
                      }}};
  options.on_load_failed = [&](const LoadFailure& failure) {
    failures.push_back(failure);
    EXPECT_FALSE(failure.message.empty());
    // The error page is shown under the address that failed, so location.href gives that address
    // and a reload tries it again instead of loading the error page's own text.
    session.view().show_error_page(
        "<!doctype html><script>window.ipc.postMessage('error page ' + location.href)</script>",
        failure.url);
  };
  options.on_message = [&](PageMessage message) {
    messages.push_back(message);
    EXPECT_EQ(session.view().url(), unreachable);
    // The count of messages tells the two rounds apart: the first reloads and the second ends the
    // session, so the reload happens once.
    if (messages.size() == 1) session.view().evaluate_script("location.reload()");
    if (messages.size() == 2) session.finish();
  };
  ASSERT_TRUE(session.run(std::move(options)));

  ASSERT_EQ(failures.size(), 2u);  // the first load and the reload; not the interrupted one
  for (const auto& failure : failures) EXPECT_EQ(failure.url, unreachable);
  ASSERT_EQ(messages.size(), 2u);
  for (const auto& message : messages) {
    EXPECT_EQ(message.body, "error page " + unreachable);
    EXPECT_EQ(message.origin_url, unreachable);
  }
}

// The first page's message ends its web process. The callback for that navigates to a second page,
// whose message shows that the same web view can load and run scripts again.
TEST(GtkShell, AfterTheContentProcessIsGoneANavigationLoadsAgain) {
  Session session;
  int gone = 0;
  std::vector<std::string> ready;
  WebViewOptions options;
  options.url = "shell://localhost/first.html";
  options.schemes = {{"shell", [](SchemeRequest, SchemeResponder respond) {
                        // Every path gets the same page, which posts its own path; that tells
                        // which navigation it came from.
                        respond(html("<script>window.ipc.postMessage(location.pathname)</script>"));
                      }}};
  options.on_message = [&](PageMessage message) {
    ready.push_back(message.body);
    // The process is ended after the first message alone; doing it on the second as well would
    // keep the test from finishing.
    if (ready.size() == 1) gtk::terminate_content_process(session.view());
    if (ready.size() == 2) session.finish();
  };
  options.on_content_process_gone = [&] {
    ++gone;
    session.view().navigate("shell://localhost/second.html");
  };
  ASSERT_TRUE(session.run(std::move(options)));
  // One end of the process must be reported once; a second report would also navigate a second
  // time.
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(ready, (std::vector<std::string>{"/first.html", "/second.html"}));
}

TEST(GtkShell, DelayedTasksRunLaterInOrderOfTheirTime) {
  auto created = create_event_loop();
  ASSERT_TRUE(created) << created.error();
  EventLoop& loop = *created.value();
  struct Ran {
    int id;
    std::chrono::milliseconds after;
  };
  std::vector<Ran> ran;
  // A task's id is its place in this list. Sorted by time that gives 4 (0 ms), 1 and 2 (both 10
  // ms), 3 (30 ms) and 0 (60 ms); the equal pair shows that ties run in the order they were
  // posted.
  const std::vector<int> delays = {60, 10, 10, 30, 0};
  std::atomic<bool> thread_task_ran = false;
  // Taken before any task is posted, so the time measured for a task can be longer than its delay
  // but not shorter.
  auto start = std::chrono::steady_clock::now();
  loop.run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    for (int id = 0; id < static_cast<int>(delays.size()); ++id) {
      loop.post_after(std::chrono::milliseconds(delays[id]), [&, id] {
        ran.push_back({id, std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)});
      });
    }
    // Falls between the tasks at 10 ms and 30 ms, so the later ones show that the loop goes on
    // after a task has thrown.
    loop.post_after(20ms, [] { throw std::runtime_error("a delayed task broke"); });
    // Shows that a delayed task may be posted from another thread. The join waits for the posting
    // and not for the task, which runs later on the loop.
    std::thread([&] {
      loop.post_after(40ms, [&] { thread_task_ran = true; });
    }).join();
    // Later than the longest delay above, 60 ms, so every task is due before the loop is asked to
    // end.
    loop.post_after(100ms, [&] { loop.request_exit(0); });
  });

  std::vector<int> order;
  for (const auto& task : ran) {
    order.push_back(task.id);
    // Checks the lower bound only: on a busy machine a task may run late, but it must never run
    // early.
    EXPECT_GE(task.after.count(), delays[task.id]) << "task " << task.id;
  }
  EXPECT_EQ(order, (std::vector<int>{4, 1, 2, 3, 0}));
  EXPECT_TRUE(thread_task_ran);
}

// The desktop's light or dark preference, here through GTK's own setting
// (the settings portal is not running under the test's display).
TEST(GtkShell, ThemePreferenceChangesReachTheWindowsHandler) {
  auto created = create_event_loop();
  ASSERT_TRUE(created) << created.error();
  EventLoop& loop = *created.value();
  std::vector<bool> themes;
  std::shared_ptr<Window> window;
  loop.run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    WindowConfig config;
    config.label = "themed";
    auto made = loop.create_window(config, nullptr);
    ASSERT_TRUE(made) << made.error();
    window = made.value();
    window->set_event_handler([&](const WindowEvent& e) {
      if (e.kind == WindowEvent::Kind::ThemeChanged) themes.push_back(e.dark);
      return false;
    });
    GtkSettings* settings = gtk_settings_get_default();
    loop.post_after(20ms, [settings] { g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr); });
    // Sets the value it already has. GObject can announce a property as changed even then, so the
    // shell has to compare values to report nothing here.
    loop.post_after(40ms, [settings] { g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr); });
    loop.post_after(60ms, [settings] { g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr); });
    loop.post_after(100ms, [&] { window->close(); });
  });
  // Reported on change only: the second "dark" is no change.
  EXPECT_EQ(themes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace halvo::shell
