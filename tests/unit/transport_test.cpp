// The transport's two handlers driven directly, as the engine drives them:
// hostile messages and requests must end in an answer or a console error,
// never in an exception, and replies must reach only the document that
// made the call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "bridge/key_mismatch_log.hpp"
#include "bridge/transport.hpp"
#include "tests/support/fake_webview.hpp"

namespace halvo::bridge {
namespace {

using nlohmann::json;
using testing_support::FakeWebView;

// The wrong-key test replaces exactly 20 characters, so a key of another length needs that number
// changed too.
constexpr const char* kKey = "0123456789abcdefghij";

// A transport whose dispatch echoes the body, or keeps the responder to
// answer later when asked to.
struct Wires {
  std::vector<Responder> held;
  bool hold = false;
  // Members are initialised in declaration order: the handlers below take the transport and the
  // slot, and the slot takes the view, so this order must stay.
  std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>();
  std::shared_ptr<const Transport> transport = std::make_shared<const Transport>(Transport{
      .invoke_key = kKey,
      .dispatch =
          [this](SharedRequest request, Responder responder) {
            // The lambda holds this, so a Wires object must stay where it was built; a copy would
            // still fill the first one's list.
            if (hold) return held.push_back(responder);
            responder.ok(std::get<json>(request->body));
          },
      .channel_queue = std::make_shared<ChannelDataQueue>()});
  // The slot holds the view weakly; the view member above is what keeps it alive.
  WebViewSlot slot = std::make_shared<std::weak_ptr<shell::WebView>>(view);
  shell::MessageHandler message = page_message_handler(transport, slot, "main");
  shell::SchemeHandler scheme = ipc_scheme_handler(transport, slot, "main");

  void post(std::string body) {
    message({.webview_label = "main", .document = view->document(), .origin_url = view->url(), .body = std::move(body)});
  }

  shell::SchemeResponse request(std::string body, bool too_large = false) {
    shell::SchemeResponse answer;
    // An impossible status that stays if the handler gives no reply, so a missing answer fails the
    // status check.
    answer.status = -1;
    // The reply callback writes to a local, so the answer has to come before this returns; with
    // hold set it would come too late.
    scheme({.webview_label = "main",
            .document = view->document(),
            .method = "POST",
            .uri = "ipc://localhost/test_echo",
            .headers = {{"Content-Type", "application/json"},
                        {"Origin", "https://app.halvo.test"},
                        {"Shell-Invoke-Key", kKey},
                        {"Shell-Callback", "1"},
                        {"Shell-Error", "2"}},
            .body = std::move(body),
            .body_too_large = too_large},
           [&](shell::SchemeResponse r) { answer = std::move(r); });
    return answer;
  }
};

// Splices the payload in as raw text, so a test can choose its exact nesting. Callback id 1 takes
// the success and id 2 the failure.
std::string message_with_payload(const std::string& payload) {
  return R"({"cmd":"test_echo","callback":1,"error":2,"payload":)" + payload +
         R"(,"options":{"customProtocolIpcBlocked":false},"__SHELL_INVOKE_KEY__":")" + kKey + "\"}";
}

// The text of a console.error(...) script.
std::string console_text(const std::string& script) {
  const std::string open = "console.error(";
  EXPECT_TRUE(script.starts_with(open)) << script;
  EXPECT_TRUE(script.ends_with(")")) << script;
  // Drops the closing bracket and parses the rest as JSON, which also proves that the argument is
  // one properly quoted and escaped string.
  return json::parse(script.substr(open.size(), script.size() - open.size() - 1)).get<std::string>();
}

TEST(PageMessageHandler, JunkMessagesEndInAConsoleErrorOfValidText) {
  const std::string deep(300000, '[');
  const std::vector<std::string> junk = {"é", "\xC3", "\xFF\xFE", "", "null", "[", "\"\xED\xA0\x80\"", deep,
                                         std::string(5000, '{'), R"({"cmd":"greet"})"};
  for (const auto& text : junk) {
    // A fresh view for each message keeps the expected script count at one.
    Wires wires;
    ASSERT_NO_THROW(wires.post(text)) << text.substr(0, 20);
    ASSERT_EQ(wires.view->scripts.size(), 1u) << text.substr(0, 20);
    const std::string& script = wires.view->scripts[0];
    // Replacing bad sequences leaves valid UTF-8 unchanged, so equality shows there were none.
    EXPECT_EQ(utf8_lossy(script), script) << "the script must be valid UTF-8";
    EXPECT_FALSE(console_text(script).empty());
  }
}

TEST(Transport, DeepPayloadsAreAnsweredWithAnErrorOnBothWires) {
  const std::string deep = R"({"name":)" + std::string(300000, '[') + std::string(300000, ']') + "}";
  Wires wires;
  wires.post(message_with_payload(deep));
  ASSERT_EQ(wires.view->scripts.size(), 1u);
  // The 2 is the call's error id, so the page hears of the failure through the callback it gave
  // for it.
  EXPECT_EQ(wires.view->scripts[0],
            "window.__SHELL_INTERNALS__.native.answer([2,\"recursion limit exceeded: JSON nested deeper than "
            "512 levels\"])");

  auto answer = wires.request(deep);
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "recursion limit exceeded: JSON nested deeper than 512 levels");

  // As deep as allowed still goes through, on both wires.
  const std::string allowed = std::string(512, '[') + std::string(512, ']');
  // The message object adds a level around the payload, so 512 brackets make 513 levels in the
  // whole text: the limit applies to the payload, not to the message.
  wires.post(message_with_payload(allowed));
  ASSERT_EQ(wires.view->scripts.size(), 2u);
  EXPECT_EQ(wires.view->scripts[1], "window.__SHELL_INTERNALS__.native.answer([1," + allowed + "])");
  EXPECT_EQ(wires.request(allowed).body, allowed);
}

TEST(Transport, ABodyOverTheLimitIsRefusedWithItsOwnStatus) {
  Wires wires;
  auto answer = wires.request("", /*too_large=*/true);
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.body, "request body too large");
  EXPECT_EQ(answer.headers[0], (shell::Headers::value_type{"Content-Type", "text/plain"}));
}

TEST(PageMessageHandler, ALateReplyReachesOnlyTheDocumentThatMadeTheCall) {
  Wires wires;
  wires.hold = true;
  wires.post(message_with_payload(R"({"secret":"old page"})"));
  const std::string big = "[\"" + std::string(9000, 'b') + "\"]";
  wires.post(message_with_payload(big));  // would go through the queue
  ASSERT_EQ(wires.held.size(), 2u);

  // The page navigates; a remote page may be showing now.
  wires.view->commit();
  // The view and the queue both move to the new document before the held replies are released;
  // otherwise these would still be replies to the current page.
  wires.transport->channel_queue->document_committed("main", wires.view->document());
  wires.held[0].ok(json{{"secret", "old page"}});
  wires.held[1].ok(json::parse(big));
  EXPECT_TRUE(wires.view->scripts.empty());
  // Nothing was left in the queue for the new page to collect by id.
  EXPECT_EQ(wires.transport->channel_queue->take("main", wires.view->document(), 0), std::nullopt);

  // Calls of the new document are answered as usual.
  wires.hold = false;
  wires.post(message_with_payload("7"));
  EXPECT_EQ(wires.view->scripts, std::vector<std::string>{"window.__SHELL_INTERNALS__.native.answer([1,7])"});
}

TEST(PageMessageHandler, AWrongKeyGetsNoAnswerAndNoDispatch) {
  Wires wires;
  wires.hold = true;
  std::string message = message_with_payload("1");
  message.replace(message.find(kKey), 20, "abcdefghij0123456789");
  wires.post(message);
  // With hold set, a dispatched call would show up here, so an empty list proves that the key was
  // checked first.
  EXPECT_TRUE(wires.held.empty());
  EXPECT_TRUE(wires.view->scripts.empty());
}

TEST(KeyMismatchLog, AtMostOneLineASecondCountingTheRest) {
  KeyMismatchLog log;
  using namespace std::chrono_literals;
  // Times are passed in by hand, so the test needs no waiting.
  auto t0 = KeyMismatchLog::Clock::time_point{} + 100s;
  auto first = log.record(t0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->find("more dropped"), std::string::npos);
  EXPECT_NE(first->find("__SHELL_INVOKE_KEY__"), std::string::npos);
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(log.record(t0 + 999ms)) << i;
  // Exactly one second is enough for the next line. The 1000 calls at 999 ms are the ones it
  // counts.
  auto next = log.record(t0 + 1s);
  ASSERT_TRUE(next);
  EXPECT_NE(next->find("(1000 more dropped since the last such line)"), std::string::npos) << *next;
  // Nothing was dropped since the last line, so the count is back at zero and the suffix is gone.
  auto later = log.record(t0 + 5s);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->find("more dropped"), std::string::npos);
}

}  // namespace
}  // namespace halvo::bridge
