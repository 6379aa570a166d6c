#pragma once
// One command call from a page, as both wires deliver it, and its reply.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/grant.hpp"
#include "base/json_text.hpp"
#include "base/url.hpp"
#include "shell/shell.hpp"

namespace halvo {

// The channel plugin's fetch command, which pages use to collect queued data.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";

// A body of raw bytes (application/octet-stream), as opposed to JSON.
struct RawBytes {
  std::string bytes;
  bool operator==(const RawBytes&) const = default;
};
using InvokeBody = std::variant<nlohmann::json, RawBytes>;

struct InvokeRequest {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  Url origin;
  InvokeBody body;
  shell::Headers headers;
  std::string invoke_key;
  // Who delivered it: the web view, its window, and the document that was
  // showing in it when the call arrived.
  std::string webview_label;
  std::string window_label;
  shell::DocumentId document = 0;
};

// Requests are shared and never change once built: a handler that replies
// later keeps its own reference.
using SharedRequest = std::shared_ptr<const InvokeRequest>;

// What a command gives back: a JSON text, raw bytes, or an error value (the
// JSON text of any value; the program's errors are JSON strings).
struct InvokeResponse {
  enum class Kind { OkJson, OkRaw, Error };
  Kind kind = Kind::OkJson;
  std::string data;

  static InvokeResponse ok(const nlohmann::json& value) { return {Kind::OkJson, write_json(value)}; }
  // An answer whose object members keep their order; only an ordered_json
  // itself picks this (a braced list still makes a plain json).
  template <std::same_as<nlohmann::ordered_json> Ordered>
  static InvokeResponse ok(const Ordered& value) {
    return {Kind::OkJson, write_json(value)};
  }
  static InvokeResponse ok_raw(std::string bytes) { return {Kind::OkRaw, std::move(bytes)}; }
  static InvokeResponse error(std::string_view message) { return {Kind::Error, json_quote(message)}; }
  bool operator==(const InvokeResponse&) const = default;
};

// Delivers the reply of one call; only the first reply counts. Any thread.
class Responder {
 public:
  using Deliver = std::function<void(InvokeResponse)>;
  Responder() = default;
  explicit Responder(Deliver deliver)
      : state_(std::make_shared<State>(std::move(deliver))) {}

  void respond(InvokeResponse response) const {
    if (state_ && !state_->answered.exchange(true)) {
      // The delivery (and what it holds, such as the engine's request) is
      // let go as soon as it has run.
      Deliver deliver = std::move(state_->deliver);
      deliver(std::move(response));
    }
  }
  void ok(const nlohmann::json& value) const { respond(InvokeResponse::ok(value)); }
  template <std::same_as<nlohmann::ordered_json> Ordered>
  void ok(const Ordered& value) const {
    respond(InvokeResponse::ok(value));
  }
  void error(std::string_view message) const { respond(InvokeResponse::error(message)); }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

// What a command handler receives: the request, the command name it is
// known by (for a plugin, the part after "|"), the responder and the grants.
struct Invoke {
  SharedRequest request;
  std::string command;
  Responder responder;
  // The access grants that matched the call (none for an unchecked call).
  std::vector<Grant> grants;
};

// Returns false when the command is unknown (and has not replied); true when
// it has replied or will reply later. A handler must not throw.
using CommandHandler = std::function<bool(Invoke&)>;

}  // namespace halvo
