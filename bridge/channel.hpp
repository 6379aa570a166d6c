#pragma once
// Page-created channels on the native side: a command argument written
// "__CHANNEL__:<id>" becomes a Channel bound to the calling web view's
// document. Messages go out in order with their index, small ones inline
// and large ones through the channel data queue; when the last copy of a
// Channel is gone the page is told the channel has ended.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/invoke.hpp"
#include "bridge/channel_queue.hpp"
#include "bridge/script_sink.hpp"
#include "shell/result.hpp"

namespace halvo::bridge {

// The callback identifier in a channel argument's text: "invalid channel
// string" without the "__CHANNEL__:" prefix, "invalid channel ID" when what
// follows is not an unsigned 32-bit decimal number (a leading "+" is read).
Result<std::uint32_t> parse_channel_argument(const nlohmann::json& value);

class ChannelHub;

class Channel {
 public:
  std::uint32_t id() const;
  // The document the channel leads to.
  const std::string& webview_label() const;
  shell::DocumentId document() const;
  // Any thread. JSON text, a JSON value, or raw bytes.
  void send_json(std::string json_text) const;
  void send(const nlohmann::json& value) const;
  void send_raw(std::string bytes) const;

 private:
  friend class ChannelHub;
  struct State;
  explicit Channel(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class ChannelHub {
 public:
  explicit ChannelHub(std::shared_ptr<ChannelDataQueue> queue);
  // Scripts go nowhere until a sink is set (the web views come later).
  void set_sink(ScriptSink sink);

  // Reads the argument `key` of a call as a channel to the calling
  // document; errors are argument errors of the command.
  Result<Channel> channel_argument(const Invoke& invoke, const std::string& key) const;
  // A channel to a callback of one document of a web view.
  Channel open(const std::string& webview_label, shell::DocumentId document, std::uint32_t callback) const;

 private:
  friend class Channel;
  struct Link;
  std::shared_ptr<Link> link_;
};

}  // namespace halvo::bridge
