#pragma once
// One command call from a page, as both wires deliver it, and its reply.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "config/access_table.hpp"
#include "config/url.hpp"
#include "shell/shell.hpp"

namespace halvo::bridge {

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
  config::Url origin;
  InvokeBody body;
  shell::Headers headers;
  std::string invoke_key;
  // Who delivered it.
  std::string webview_label;
  std::string window_label;
};

// What a command gives back: a JSON text, raw bytes, or an error value (the
// JSON text of any value; the program's errors are JSON strings).
struct InvokeResponse {
  enum class Kind { OkJson, OkRaw, Error };
  Kind kind = Kind::OkJson;
  std::string data;

  static InvokeResponse ok(const nlohmann::json& value) { return {Kind::OkJson, value.dump()}; }
  static InvokeResponse ok_raw(std::string bytes) { return {Kind::OkRaw, std::move(bytes)}; }
  static InvokeResponse error(const std::string& message) {
    return {Kind::Error, nlohmann::json(message).dump()};
  }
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
    if (state_ && !state_->answered.exchange(true)) state_->deliver(std::move(response));
  }
  void ok(const nlohmann::json& value) const { respond(InvokeResponse::ok(value)); }
  void error(const std::string& message) const { respond(InvokeResponse::error(message)); }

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
  const InvokeRequest& request;
  std::string command;
  Responder responder;
  // The access grants that matched the call (none for an unchecked call).
  std::vector<config::Grant> grants;
};

// Returns false when the command is unknown (and has not replied); true when
// it has replied or will reply later.
using CommandHandler = std::function<bool(Invoke&)>;

}  // namespace halvo::bridge
