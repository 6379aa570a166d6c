/*
 * Turns a command argument into a Channel and sends its messages as scripts to one document of a
 * web view. All Channels of a hub share its Link, while copies of one Channel share a State with
 * the message count. A send builds its script with the queue's help and passes it to the sink
 * under the State's lock; the State's destructor sends the end.
 */
#include "bridge/channel.hpp"

#include <atomic>

#include "base/command_args.hpp"
#include "base/json_text.hpp"

namespace halvo::bridge {

Result<std::uint32_t> parse_channel_argument(const nlohmann::json& value) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return Error{"invalid channel string"};
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix)) return Error{"invalid channel string"};
  std::string_view number = text.substr(kPrefix.size());
  // One plus sign is dropped: "+7" gives 7, a lone "+" is refused as empty, and "++7" fails at its
  // second sign.
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return Error{"invalid channel ID"};
  std::uint64_t id = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return Error{"invalid channel ID"};
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
    // 4294967296 is refused at its last digit.
    if (id > UINT32_MAX) return Error{"invalid channel ID"};
  }
  return static_cast<std::uint32_t>(id);
}

// What every channel of the hub shares: the queue and the way to the pages.
struct ChannelHub::Link {
  std::shared_ptr<ChannelDataQueue> queue;
  SinkSlot sink;

  void evaluate(const std::string& label, shell::DocumentId document, std::string script) const {
    if (auto to_page = sink.get()) to_page(label, document, std::move(script));
  }
};

struct Channel::State {
  std::shared_ptr<const ChannelHub::Link> link;
  std::string webview_label;
  shell::DocumentId document;
  std::uint32_t callback;
  // Taken under the lock together with the script's way out, so that
  // messages leave in index order even when sent from several threads.
  std::mutex order;
  std::uint64_t sent = 0;

  void send(ChannelBody body) {
    std::lock_guard lock(order);
    // The index is used up even when no script comes back. The sink runs with the lock held, so it
    // must not send on this channel from within the call.
    auto script = page_channel_script(*link->queue, webview_label, document, callback, sent++, std::move(body));
    if (script) link->evaluate(webview_label, document, std::move(*script));
  }

  // Runs when the last copy goes, so no send can still be counting and no lock is taken. After
  // messages 0, 1 and 2 the end carries 3.
  ~State() {
    // The end message: its index is the number of messages sent.
    link->evaluate(webview_label, document, channel_end_script(callback, sent));
  }
};

std::uint32_t Channel::id() const { return state_->callback; }

const std::string& Channel::webview_label() const { return state_->webview_label; }

shell::DocumentId Channel::document() const { return state_->document; }

void Channel::send_json(std::string json_text) const { state_->send({false, std::move(json_text)}); }

void Channel::send(const nlohmann::json& value) const { send_json(write_json(value)); }

void Channel::send_raw(std::string bytes) const { state_->send({true, std::move(bytes)}); }

ChannelHub::ChannelHub(std::shared_ptr<ChannelDataQueue> queue) : link_(std::make_shared<Link>()) {
  link_->queue = std::move(queue);
}

// Channels opened earlier hold the same Link, so they use the new sink too.
void ChannelHub::set_sink(ScriptSink sink) { link_->sink.set(std::move(sink)); }

Channel ChannelHub::open(const std::string& webview_label, shell::DocumentId document,
                         std::uint32_t callback) const {
  auto state = std::make_shared<Channel::State>();
  state->link = link_;
  state->webview_label = webview_label;
  state->document = document;
  state->callback = callback;
  return Channel(std::move(state));
}

Result<Channel> ChannelHub::channel_argument(const Invoke& invoke, const std::string& key) const {
  auto value = argument_value(invoke.command, key, invoke.request->body);
  if (!value) return Error{value.error()};
  auto id = parse_channel_argument(**value);
  if (!id) return argument_error(invoke.command, key, id.error());
  return open(invoke.request->webview_label, invoke.request->document, *id);
}

}  // namespace halvo::bridge
