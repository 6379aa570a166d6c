// Drives the primary wire's scheme handler as the engine does: a sequence of
// requests with arbitrary method, path, headers, body, body-too-large flag
// and document, and a dispatch that answers like a command would (echo,
// error, answer later, never answer). Every answer must be well formed and
// come at most once; a call with a wrong key must get no answer at all.
//
// The transport and its handler are made once per process, as the program
// makes them once per web view; each input starts with no call held or
// dispatched. The handler's cache of the last Origin it read is all that
// lasts, and it only spares reading the same text again.
//
// The input is a sequence of requests separated by 0x1E bytes. Each one is
//   flags, document, method \0 path \0 headers \0 body
// where headers are lines "name:value" separated by '\n'. Flag bits:
//   0     the body was over the engine's limit (body_too_large)
//   1     the bridge's own headers (right key, JSON, Origin, ids) come
//         before the input's headers; 2 the same after them
//   3..5  what the dispatch does (see Action)
//   6     the web view is gone while the request is handled
//   7     the body is the rest of the input, 0x1E bytes and all
// The document is the low 7 bits of its byte; the top bit makes every
// non-empty header value of the input and the path absurdly long (each
// repeated to 64 KiB or more).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/edge_feedback.hpp"
#include "fuzz/fuzz_check.hpp"
#include "fuzz/valid_utf8.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/transport.hpp"
#include "tests/support/fake_webview.hpp"

namespace {

using halvo::InvokeResponse;
using halvo::Responder;
using halvo::SharedRequest;
using halvo::shell::Headers;
using halvo::shell::SchemeRequest;
using halvo::shell::SchemeResponse;
namespace bridge = halvo::bridge;

constexpr const char* kKey = "0123456789abcdefghij";

enum class Action : unsigned {
  Echo,         // answers the body: JSON as JSON, raw bytes as raw bytes
  ErrorText,    // answers an error string made from the command name
  ErrorValue,   // answers an error whose value is an object
  Hold,         // keeps the responder; answered at the end of the input
  Drop,         // lets the responder go unanswered
  Twice,        // answers twice; only the first may reach the page
  AnswerHeld,   // answers the oldest held call first, then echoes
  RawText,      // answers the command name as raw bytes
};

const std::string* header(const Headers& headers, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& [key, value] : headers) {
    if (key == name) {
      CHECK(found == nullptr);  // never twice in one answer
      found = &value;
    }
  }
  return found;
}

// One request's record: its answers and what they must look like.
struct Call {
  bool options = false;
  int answers = 0;
  SchemeResponse answer;
};

void check_answer(const Call& call, const SchemeResponse& answer) {
  const std::string* cors = header(answer.headers, "Access-Control-Allow-Origin");
  CHECK(cors && *cors == "*");
  const std::string* type = header(answer.headers, "Content-Type");
  const std::string* shell_response = header(answer.headers, "Shell-Response");
  switch (answer.status) {
    case 200:
      if (call.options) {
        CHECK(header(answer.headers, "Access-Control-Allow-Headers") != nullptr);
        CHECK(answer.body.empty() && !shell_response);
        return;
      }
      CHECK(shell_response && (*shell_response == "ok" || *shell_response == "error"));
      CHECK(type && (*type == "application/json" || *type == "application/octet-stream"));
      if (*shell_response == "error") CHECK(*type == "application/json");
      if (*type == "application/json") CHECK(nlohmann::json::accept(answer.body));
      return;
    case 405:
    case 413:
    case 500:
      CHECK(type && *type == "text/plain");
      CHECK(!shell_response);
      CHECK(!answer.body.empty() && valid_utf8(answer.body));
      return;
    default:
      std::abort();
  }
}

struct Held {
  SharedRequest request;
  Responder responder;
  Call* call;
};

// The body of a request as a command would echo it.
InvokeResponse echo(const halvo::InvokeRequest& request) {
  if (const auto* raw = std::get_if<halvo::RawBytes>(&request.body)) return InvokeResponse::ok_raw(raw->bytes);
  return InvokeResponse::ok(std::get<nlohmann::json>(request.body));
}

Headers bridge_headers() {
  return {{"Content-Type", "application/json"},
          {"Shell-Invoke-Key", kKey},
          {"Origin", "https://app.halvo.test"},
          {"Shell-Callback", "4294967295"},
          {"Shell-Error", "7"}};
}

Headers parse_headers(std::string_view block) {
  Headers headers;
  while (!block.empty()) {
    auto end = block.find('\n');
    std::string_view line = block.substr(0, end);
    auto colon = line.find(':');
    headers.emplace_back(std::string(line.substr(0, colon)),
                         colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1)));
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return headers;
}

// The text repeated until it is 64 KiB or longer. Made by doubling: one
// append per copy of a one-byte text would cost more than the request.
std::string inflated(std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  const std::size_t size = ((std::size_t{64} << 10) + text.size() - 1) / text.size() * text.size();
  out.reserve(size);
  out.append(text);
  while (out.size() < size) out.append(out, 0, std::min(out.size(), size - out.size()));
  return out;
}

std::string_view field(std::string_view& rest) {
  auto end = rest.find('\0');
  std::string_view value = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return value;
}

// What the dispatch does with the running input's calls.
struct Dispatch {
  std::deque<Held> held;
  Action action = Action::Echo;
  int dispatched = 0;
  SharedRequest last_dispatched;
  Call* current = nullptr;

  void operator()(SharedRequest request, Responder responder) {
    ++dispatched;
    last_dispatched = request;
    switch (action) {
      case Action::Echo:
        return responder.respond(echo(*request));
      case Action::ErrorText:
        return responder.error("no command " + request->cmd);
      case Action::ErrorValue:
        return responder.respond({InvokeResponse::Kind::Error,
                                  halvo::write_json({{"cmd", request->cmd}, {"code", 3}})});
      case Action::Hold:
        return held.push_back({request, responder, current});
      case Action::Drop:
        return;
      case Action::Twice:
        responder.respond(echo(*request));
        return responder.error("a second answer");
      case Action::AnswerHeld:
        if (!held.empty()) {
          auto first = std::move(held.front());
          held.pop_front();
          CHECK(first.call->answers == 0);
          first.responder.respond(echo(*first.request));
          CHECK(first.call->answers == 1 && first.call->answer.status == 200);
        }
        return responder.respond(echo(*request));
      case Action::RawText:
        return responder.respond(InvokeResponse::ok_raw(request->cmd));
    }
  }
};

// The web view, the transport and its handler, made once; the dispatch
// works on the running input's Dispatch.
struct Fixture {
  Dispatch* input = nullptr;
  std::shared_ptr<halvo::testing_support::FakeWebView> view =
      std::make_shared<halvo::testing_support::FakeWebView>();
  halvo::bridge::WebViewSlot slot = std::make_shared<std::weak_ptr<halvo::shell::WebView>>(view);
  halvo::shell::SchemeHandler handler = bridge::ipc_scheme_handler(
      std::make_shared<const bridge::Transport>(bridge::Transport{
          .invoke_key = kKey,
          .dispatch = [this](SharedRequest request, Responder responder) {
            (*input)(std::move(request), std::move(responder));
          },
          .channel_queue = std::make_shared<bridge::ChannelDataQueue>()}),
      slot, "main");
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  halvo::fuzzing::use_edge_feedback(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static Fixture fixture;
  auto& view = fixture.view;
  auto& slot = fixture.slot;
  auto& handler = fixture.handler;
  Dispatch dispatch;
  fixture.input = &dispatch;
  std::deque<Held>& held = dispatch.held;
  Action& action = dispatch.action;
  int& dispatched = dispatch.dispatched;
  SharedRequest& last_dispatched = dispatch.last_dispatched;
  Call*& current = dispatch.current;

  // Stable addresses: held responders refer to their call until the end.
  std::deque<Call> calls;
  while (!input.empty()) {
    if (input.size() < 2) break;
    unsigned flags = static_cast<unsigned char>(input[0]);
    halvo::shell::DocumentId document = static_cast<unsigned char>(input[1]) & 0x7F;
    bool absurd = static_cast<unsigned char>(input[1]) & 0x80;
    input.remove_prefix(2);
    std::string_view record;
    if (flags & 0x80) {
      record = input;
      input = {};
    } else {
      auto end = input.find('\x1e');
      record = input.substr(0, end);
      input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    SchemeRequest request;
    request.webview_label = "main";
    request.document = document;
    request.method = std::string(field(record));
    std::string_view path = field(record);
    request.uri = "ipc://localhost/" + (absurd ? inflated(path) : std::string(path));
    Headers fuzzed = parse_headers(field(record));
    if (absurd) {
      for (auto& [name, value] : fuzzed) value = inflated(value);
    }
    if (flags & 0x02) request.headers = bridge_headers();
    request.headers.insert(request.headers.end(), fuzzed.begin(), fuzzed.end());
    if (flags & 0x04) {
      Headers after = bridge_headers();
      request.headers.insert(request.headers.end(), after.begin(), after.end());
    }
    request.body = std::string(record);
    request.body_too_large = flags & 0x01;
    action = static_cast<Action>((flags >> 3) & 7);
    bool gone = flags & 0x40;
    *slot = gone ? std::weak_ptr<halvo::shell::WebView>() : std::weak_ptr<halvo::shell::WebView>(view);

    // What the handler must do, in the order it checks.
    enum class Expect { Answer, Dropped, Dispatch } expect = Expect::Answer;
    int expected_status = 0;
    std::string expected_body;
    std::optional<halvo::InvokeRequest> expected_request;
    if (request.method == "OPTIONS") {
      expected_status = 200;
    } else if (request.method != "POST") {
      expected_status = 405;
    } else if (gone) {
      expected_status = 500;
    } else if (request.body_too_large) {
      expected_status = 413;
    } else if (auto parsed = bridge::parse_ipc_post(request); !parsed) {
      expected_status = 500;
      expected_body = parsed.error();
    } else if (parsed->invoke_key != kKey) {
      expect = Expect::Dropped;
    } else {
      expect = Expect::Dispatch;
      expected_request = std::move(parsed).value();
    }

    Call& call = calls.emplace_back();
    current = &call;
    call.options = request.method == "OPTIONS";
    int dispatched_before = dispatched;
    std::size_t held_before = held.size();
    handler(std::move(request), [&call](SchemeResponse answer) {
      check_answer(call, answer);
      ++call.answers;
      CHECK(call.answers == 1);
      call.answer = std::move(answer);
    });

    switch (expect) {
      case Expect::Answer:
        CHECK(dispatched == dispatched_before);
        CHECK(call.answers == 1 && call.answer.status == expected_status);
        if (!expected_body.empty()) CHECK(call.answer.body == expected_body);
        break;
      case Expect::Dropped:
        CHECK(dispatched == dispatched_before && call.answers == 0);
        break;
      case Expect::Dispatch: {
        CHECK(dispatched == dispatched_before + 1);
        const halvo::InvokeRequest& got = *last_dispatched;
        CHECK(got.cmd == expected_request->cmd && got.body == expected_request->body &&
              got.callback == expected_request->callback && got.error == expected_request->error);
        CHECK(got.document == document && got.window_label == "main" && got.webview_label == "main");
        if (action == Action::Hold) {
          CHECK(call.answers == 0 && held.size() == held_before + 1);
        } else if (action == Action::Drop) {
          CHECK(call.answers == 0);
        } else {
          CHECK(call.answers == 1 && call.answer.status == 200);
          bool error = action == Action::ErrorText || action == Action::ErrorValue;
          CHECK(*header(call.answer.headers, "Shell-Response") == (error ? "error" : "ok"));
          if (action == Action::Echo || action == Action::Twice || action == Action::AnswerHeld) {
            if (const auto* raw = std::get_if<halvo::RawBytes>(&got.body)) {
              CHECK(call.answer.body == raw->bytes);
            } else {
              CHECK(nlohmann::json::parse(call.answer.body) == std::get<nlohmann::json>(got.body));
            }
          }
        }
        break;
      }
    }
  }

  // Late replies: every other held call is answered, the rest are let go
  // unanswered; neither may answer any call but its own.
  std::vector<Call*> unanswered;
  for (std::size_t i = 0; i < held.size(); ++i) {
    CHECK(held[i].call->answers == 0);
    if (i % 2 == 0) {
      held[i].responder.respond(echo(*held[i].request));
      CHECK(held[i].call->answers == 1 && held[i].call->answer.status == 200);
    } else {
      unanswered.push_back(held[i].call);
    }
  }
  held.clear();
  for (Call* call : unanswered) CHECK(call->answers == 0);
  fixture.input = nullptr;
  return 0;
}
