// Drives the secondary wire's message handler as the engine does, with a
// web view that records every script the transport asks it to evaluate and
// the document it names: arbitrary message texts, new documents committing
// in between, and late replies from held calls. Nothing may throw out; every
// script must be valid UTF-8 and one of the forms pages understand, carry
// the value that was replied, and name the document that made the call.
//
// The input is a sequence of steps separated by 0x1E bytes; a step's first
// byte says what it does, the rest is its argument:
//   m TEXT    the page posts TEXT            s TEXT  the same, as a stale
//                                                    document's message
//   c         a new document commits         u TEXT  the page's URL is TEXT
//   h         calls are held from now on     i       answered at once again
//   a K N T   the held call N%count answers: K%6 picks the kind of reply,
//             T its text (or its size, for the generated kinds)
//   d N       the held call N%count is let go unanswered
//   g         the web view goes away, for good
//   x TEXT    the page posts TEXT with each "\x1F K PATTERN \x1F" in it
//             replaced by PATTERN repeated K*64 times (to 64 KiB at most)
// A step starting with any other byte is posted whole, as with m.
// With x, a few input bytes make a message of any size: the replies too
// large to pass inline and the long runs of characters a reply script must
// escape are reached without inputs tens of kilobytes long, which would
// make every run of the target slow.
//
// The transport, its handler and the channel queue are made once per
// process, as the program makes them once per web view; each input starts
// from a fresh web view and an emptied queue, so a crash file replays the
// same way alone. The handler's cache of the last page URL it read is all
// that lasts, and it only spares reading the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/edge_feedback.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/valid_utf8.hpp"
#include "base/json_text.hpp"
#include "base/url.hpp"
#include "bridge/invoke_message.hpp"
#include "bridge/transport.hpp"
#include "tests/support/fake_webview.hpp"

namespace {

using halvo::InvokeResponse;
using halvo::Responder;
using halvo::SharedRequest;
using halvo::shell::DocumentId;
using nlohmann::json;
namespace bridge = halvo::bridge;

constexpr const char* kKey = "0123456789abcdefghij";
constexpr std::string_view kRunCallback = "window.__SHELL_INTERNALS__.runCallback(";
constexpr std::string_view kAnswer = "window.__SHELL_INTERNALS__.native.answer([";

// The fake web view, and every (document, script) the transport asked for,
// including those the fake then dropped for a replaced document.
class RecordingView final : public halvo::shell::WebView {
 public:
  const std::string& label() const override { return fake.label(); }
  std::string url() const override { return fake.url(); }
  void navigate(const std::string& url) override { fake.navigate(url); }
  void show_error_page(const std::string& html, const std::string& failed_url) override {
    fake.show_error_page(html, failed_url);
  }
  DocumentId document() const override { return fake.document(); }
  void evaluate_script(std::string) override { std::abort(); }  // replies always name a document
  void evaluate_script_in_document(DocumentId document, std::string script) override {
    if (document == fake.document()) current.push_back(asked.size());
    asked.emplace_back(document, script);
    fake.evaluate_script_in_document(document, std::move(script));
  }
  halvo::shell::PhysicalPosition position() const override { return fake.position(); }
  halvo::shell::PhysicalSize size() const override { return fake.size(); }
  bool devtools_enabled() const override { return fake.devtools_enabled(); }
  void toggle_devtools() override { fake.toggle_devtools(); }

  halvo::testing_support::FakeWebView fake;
  std::vector<std::pair<DocumentId, std::string>> asked;
  std::vector<std::size_t> current;  // those asked for the document showing then, by index
};

// "<digits>" at the front of `text`, moved past.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  std::size_t n = 0;
  std::uint64_t value = 0;
  while (n < text.size() && n < 11 && text[n] >= '0' && text[n] <= '9') value = value * 10 + (text[n++] - '0');
  if (n == 0 || (n > 1 && text[0] == '0')) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// The JSON text of the expression a reply script passes to runCallback:
// the expression itself, or the text quoted in JSON.parse('...') or
// wrapped in new Uint8Array(...).buffer.
std::string expression_json(std::string_view expression) {
  constexpr std::string_view kParse = "JSON.parse('", kBytes = "new Uint8Array(";
  if (expression.starts_with(kParse)) {
    CHECK(expression.ends_with("')"));
    std::string_view quoted = expression.substr(kParse.size(), expression.size() - kParse.size() - 2);
    std::string text;
    text.reserve(quoted.size());
    for (std::size_t i = 0; i < quoted.size(); ++i) {
      char c = quoted[i];
      CHECK(c != '\'' && c != '\n' && c != '\r');
      if (c == '\\') {
        CHECK(i + 1 < quoted.size());
        c = quoted[++i];
        if (c == '\n' || c == '\r') continue;  // a line continuation
      }
      text.push_back(c);
    }
    return text;
  }
  if (expression.starts_with(kBytes)) {
    CHECK(expression.ends_with(").buffer"));
    return expression_json(expression.substr(kBytes.size(), expression.size() - kBytes.size() - 8));
  }
  return std::string(expression);
}

// Whether two JSON texts are valid and have the same value. Equal texts
// need only be valid; others are read and their values compared.
bool same_json_value(std::string_view written, std::string_view replied) {
  if (written == replied) return json::accept(written);
  json value = json::parse(written, nullptr, /*allow_exceptions=*/false);
  json expected = json::parse(replied, nullptr, /*allow_exceptions=*/false);
  return !value.is_discarded() && !expected.is_discarded() && value == expected;
}

json bytes_value(std::string_view bytes) {
  json array = json::array();
  for (unsigned char c : bytes) array.push_back(c);
  return array;
}

// Whether the JSON text is an array of numbers, one for each byte, with
// those values. The bytes written as "[1,2,3]" are matched without reading
// a tree; any other spelling is read and compared.
bool is_bytes_array(std::string_view written, std::string_view bytes) {
  std::string_view rest = written;
  bool plain = rest.starts_with('[');
  rest.remove_prefix(plain ? 1 : 0);
  for (std::size_t i = 0; plain && i < bytes.size(); ++i) {
    if (i > 0) {
      plain = rest.starts_with(',');
      rest.remove_prefix(plain ? 1 : 0);
    }
    auto value = take_number(rest);
    plain = plain && value && *value == static_cast<unsigned char>(bytes[i]);
  }
  if (plain && rest == "]") return true;
  json value = json::parse(written, nullptr, /*allow_exceptions=*/false);
  return !value.is_discarded() && value == bytes_value(bytes);
}

struct Call {
  std::uint32_t callback = 0, error = 0;
  DocumentId document = 0;
  bool may_use_channel = false;
};

// Checks the scripts asked for since `from`: at most one, for the call's
// document, delivering `reply`. None is allowed only when the document was
// replaced before a queued reply could be stored.
void check_reply(RecordingView& view, std::size_t from, const Call& call, const InvokeResponse& reply,
                 bridge::ChannelDataQueue& queue) {
  CHECK(view.asked.size() <= from + 1);
  bool error = reply.kind == InvokeResponse::Kind::Error;
  bool raw = reply.kind == InvokeResponse::Kind::OkRaw;
  bool queued = call.may_use_channel && !error &&
                (raw ? reply.data.size() > bridge::kMaxInlineRaw
                     : reply.data.size() > bridge::kMaxInlineJson &&
                           (reply.data.starts_with('{') || reply.data.starts_with('[')));
  if (view.asked.size() == from) {
    CHECK(queued && call.document < view.document());
    return;
  }
  const auto& [document, script] = view.asked[from];
  CHECK(document == call.document);
  CHECK(valid_utf8(script));
  std::string_view rest = script;
  if (queued) {
    const std::string open = "window.__SHELL_INTERNALS__.invoke('" + std::string(halvo::kChannelFetchCommand) +
                             "', null, { headers: { 'Shell-Channel-Id': '";
    CHECK(rest.starts_with(open));
    rest.remove_prefix(open.size());
    auto id = take_number(rest);
    CHECK(id && *id <= 0xFFFFFFFFu);
    const std::string then = "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" +
                             std::to_string(call.callback) + ", response)).catch(console.error)";
    CHECK(rest == then);
    // The body waits for that document under that id, and for no other.
    CHECK(!queue.take("main", call.document + 1, static_cast<std::uint32_t>(*id)));
    auto body = queue.take("main", call.document, static_cast<std::uint32_t>(*id));
    CHECK(body && body->raw == raw && body->data == reply.data);
    return;
  }
  // The one-argument form, [<id>,<JSON>], or runCallback(<id>, <expression>).
  const bool answer = rest.starts_with(kAnswer);
  CHECK(answer ? rest.ends_with("])") : rest.starts_with(kRunCallback) && rest.ends_with(")"));
  rest.remove_prefix(answer ? kAnswer.size() : kRunCallback.size());
  auto id = take_number(rest);
  CHECK(id && *id == (error ? call.error : call.callback));
  CHECK(rest.starts_with(answer ? "," : ", "));
  rest.remove_prefix(answer ? 1 : 2);
  rest.remove_suffix(answer ? 2 : 1);
  // Raw bytes passed inline to a page that may use the channel come as an
  // ArrayBuffer; to one that may not, as an array of numbers.
  if (raw && call.may_use_channel) CHECK(rest.starts_with("new Uint8Array("));
  // The one-argument form carries plain JSON; the value check reads it.
  std::string value = answer ? std::string(rest) : expression_json(rest);
  CHECK(raw ? is_bytes_array(value, reply.data) : same_json_value(value, reply.data));
}

// The text of a console.error(<JSON string>) script.
void check_console_error(const std::string& script) {
  constexpr std::string_view open = "console.error(";
  CHECK(valid_utf8(script));
  CHECK(script.starts_with(open) && script.ends_with(")"));
  std::string_view argument(script);
  argument = argument.substr(open.size(), argument.size() - open.size() - 1);
  json text = json::parse(argument, nullptr, /*allow_exceptions=*/false);
  CHECK(!text.is_discarded());
  CHECK(text.is_string() && !text.get_ref<const std::string&>().empty());
}

struct Held {
  SharedRequest request;
  Responder responder;
  Call call;
};

// What one input's dispatch sees and keeps.
struct Dispatch {
  bool hold = false;
  std::vector<Held> held;
  std::vector<SharedRequest> dispatched;
};

// The transport and its handler, made once: its dispatch works on the
// running input's Dispatch, and the web view it serves is put in `slot`
// by each input.
struct Fixture {
  Dispatch* input = nullptr;
  halvo::bridge::WebViewSlot slot = std::make_shared<std::weak_ptr<halvo::shell::WebView>>();
  std::shared_ptr<bridge::ChannelDataQueue> queue = std::make_shared<bridge::ChannelDataQueue>();
  halvo::shell::MessageHandler handler = bridge::page_message_handler(
      std::make_shared<const bridge::Transport>(bridge::Transport{
          .invoke_key = kKey,
          .dispatch =
              [this](SharedRequest request, Responder responder) {
                input->dispatched.push_back(request);
                if (input->hold) return input->held.push_back({request, responder, {}});
                // Answered at once: the payload back, or an error for "fail".
                if (request->cmd == "fail") {
                  return responder.error("failed: " + halvo::write_json(std::get<json>(request->body)));
                }
                responder.ok(std::get<json>(request->body));
              },
          .channel_queue = queue}),
      slot, "main");
};

constexpr std::size_t kMaxExpanded = 64 * 1024;

// TEXT with each "\x1F K PATTERN \x1F" replaced by PATTERN repeated K*64
// times; a marker without its count and closing byte stays as it is.
std::string expand_runs(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    auto open = text.find('\x1f');
    auto close = open == std::string_view::npos || open + 1 >= text.size() ? std::string_view::npos
                                                                          : text.find('\x1f', open + 2);
    if (close == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, open));
    std::size_t times = static_cast<unsigned char>(text[open + 1]) * std::size_t{64};
    std::string_view pattern = text.substr(open + 2, close - open - 2);
    for (std::size_t i = 0; i < times && !pattern.empty() && out.size() + pattern.size() <= kMaxExpanded; ++i) {
      out.append(pattern);
    }
    text.remove_prefix(close + 1);
  }
  return out;
}

constexpr std::string_view kFirstPageUrl = "https://app.halvo.test/index.html";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  halvo::fuzzing::use_edge_feedback(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static Fixture fixture;
  static const bool first_url_ok = static_cast<bool>(halvo::Url::parse(kFirstPageUrl));

  // The handlers see the web view through `alive`, which shares its owner
  // with `life`: dropping both is the web view going away, while the
  // recorder itself stays to be looked at.
  auto view = std::make_unique<RecordingView>();
  auto life = std::make_shared<int>(0);
  std::shared_ptr<halvo::shell::WebView> alive(life, view.get());
  *fixture.slot = alive;
  Dispatch dispatch;
  fixture.input = &dispatch;
  bool& hold = dispatch.hold;
  std::vector<Held>& held = dispatch.held;
  std::vector<SharedRequest>& dispatched = dispatch.dispatched;
  auto& handler = fixture.handler;
  // Nothing an earlier input queued is left; ids start from 0 again.
  auto& queue = fixture.queue;
  queue->drop("main");
  std::string page_url(kFirstPageUrl);
  bool url_ok = first_url_ok;  // read again only when a step changes it
  // The window layer tells the queue of every document that commits.
  queue->document_committed("main", view->document());
  bool gone = false;
  std::string expanded;  // the text an x step posts

  while (!input.empty()) {
    auto end = input.find('\x1e');
    std::string_view step = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    char op = step.empty() ? 'm' : step[0];
    std::string_view argument = step.empty() ? step : step.substr(1);

    switch (op) {
      case 'c':
        view->fake.commit();
        queue->document_committed("main", view->document());
        continue;
      case 'u':
        page_url = std::string(argument);
        url_ok = static_cast<bool>(halvo::Url::parse(page_url));
        continue;
      case 'h':
      case 'i':
        hold = op == 'h';
        continue;
      case 'g':
        gone = true;
        alive.reset();
        life.reset();
        continue;
      case 'd':
        if (!held.empty()) {
          std::size_t n = argument.empty() ? 0 : static_cast<unsigned char>(argument[0]) % held.size();
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(n));
        }
        continue;
      case 'a': {
        if (held.empty() || argument.size() < 2) continue;
        unsigned kind = static_cast<unsigned char>(argument[0]) % 6;
        std::size_t n = static_cast<unsigned char>(argument[1]) % held.size();
        std::string_view text = argument.substr(2);
        std::size_t generated = text.empty() ? 0 : static_cast<unsigned char>(text[0]) * std::size_t{64};
        Held call = std::move(held[n]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(n));
        InvokeResponse reply;
        switch (kind) {
          case 0: reply = InvokeResponse::ok(std::get<json>(call.request->body)); break;
          case 1: reply = InvokeResponse::ok_raw(std::string(text)); break;
          case 2: reply = InvokeResponse::ok_raw(std::string(generated, '\xfe')); break;
          case 3: reply = InvokeResponse::ok(json::array({std::string(generated, '\'') + std::string(text)})); break;
          case 4: reply = InvokeResponse::error(text); break;
          default: reply = InvokeResponse::ok(std::string(text)); break;
        }
        std::size_t from = view->asked.size();
        call.responder.respond(reply);
        // Once the web view that took the call is gone, nothing is asked.
        if (gone) {
          CHECK(view->asked.size() == from);
        } else {
          check_reply(*view, from, call.call, reply, *queue);
        }
        // A second reply never reaches the page.
        std::size_t after = view->asked.size();
        call.responder.error("again");
        CHECK(view->asked.size() == after);
        continue;
      }
      case 'm':
      case 's':
        break;
      case 'x':
        expanded = expand_runs(argument);
        argument = expanded;
        break;
      default:
        argument = step;
        break;
    }

    DocumentId document = view->document();
    if (op == 's') document = document > 1 ? document - 1 : 0;
    std::size_t asked_before = view->asked.size(), dispatched_before = dispatched.size(), held_before = held.size();
    handler({.webview_label = "main", .document = document, .origin_url = page_url, .body = std::string(argument)});

    if (gone) {
      CHECK(view->asked.size() == asked_before && dispatched.size() == dispatched_before);
      continue;
    }
    // What the handler must have done, in the order it checks.
    auto parsed = bridge::parse_invoke_message(argument);
    if (!parsed || !url_ok) {
      CHECK(dispatched.size() == dispatched_before && view->asked.size() == asked_before + 1);
      CHECK(view->asked.back().first == document);
      check_console_error(view->asked.back().second);
      continue;
    }
    if (parsed->invoke_key != kKey) {
      CHECK(dispatched.size() == dispatched_before && view->asked.size() == asked_before);
      continue;
    }
    Call call{.callback = parsed->callback,
              .error = parsed->error,
              .document = document,
              .may_use_channel = !parsed->custom_protocol_ipc_blocked && parsed->cmd != halvo::kChannelFetchCommand};
    if (parsed->payload_error) {
      CHECK(dispatched.size() == dispatched_before);
      check_reply(*view, asked_before, call, InvokeResponse::error(*parsed->payload_error), *queue);
      continue;
    }
    CHECK(dispatched.size() == dispatched_before + 1);
    const halvo::InvokeRequest& request = *dispatched.back();
    CHECK(request.cmd == parsed->cmd && request.callback == parsed->callback && request.error == parsed->error);
    CHECK(request.document == document && request.webview_label == "main" && request.window_label == "main");
    CHECK(std::get<json>(request.body) == parsed->payload && request.invoke_key == kKey);
    if (hold) {
      CHECK(held.size() == held_before + 1 && view->asked.size() == asked_before);
      held.back().call = call;
      continue;
    }
    const json& payload = std::get<json>(request.body);
    check_reply(*view, asked_before, call,
                request.cmd == "fail" ? InvokeResponse::error("failed: " + halvo::write_json(payload))
                                      : InvokeResponse::ok(payload),
                *queue);
  }

  // The page saw exactly the scripts asked for the document showing at the
  // time; those for replaced documents were dropped.
  CHECK(view->fake.scripts.size() == view->current.size());
  for (std::size_t i = 0; i < view->current.size(); ++i) {
    CHECK(view->fake.scripts[i] == view->asked[view->current[i]].second);
  }
  // Calls still held are let go with the input, before its web view.
  held.clear();
  fixture.input = nullptr;
  return 0;
}
