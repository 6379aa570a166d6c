#include "bridge/channel_queue.hpp"

#include "bridge/result_script.hpp"

namespace halvo::bridge {

std::optional<std::uint32_t> ChannelDataQueue::push(const std::string& webview_label,
                                                    shell::DocumentId document, ChannelBody body) {
  std::lock_guard lock(mutex_);
  auto& queue = queues_[webview_label];
  if (document < queue.document) return std::nullopt;
  queue.document = document;
  std::uint32_t id = queue.counter;
  while (queue.bodies.contains(id)) ++id;  // wraps at 2^32; only as many ids as entries
  queue.bodies.emplace(id, Entry{document, std::move(body)});
  queue.counter = id + 1;
  return id;
}

std::optional<ChannelBody> ChannelDataQueue::take(const std::string& webview_label,
                                                  shell::DocumentId document, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto queue = queues_.find(webview_label);
  if (queue == queues_.end()) return std::nullopt;
  auto entry = queue->second.bodies.find(id);
  if (entry == queue->second.bodies.end() || entry->second.document != document) return std::nullopt;
  ChannelBody body = std::move(entry->second.body);
  queue->second.bodies.erase(entry);
  return body;
}

void ChannelDataQueue::document_committed(const std::string& webview_label, shell::DocumentId document) {
  std::lock_guard lock(mutex_);
  auto& queue = queues_[webview_label];
  if (document > queue.document) queue.document = document;
  std::erase_if(queue.bodies, [&](const auto& entry) { return entry.second.document < queue.document; });
}

void ChannelDataQueue::drop(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  queues_.erase(webview_label);
}

namespace {

// The script that hands one body to a page callback, the value wrapped by
// `wrap` (the envelope of page-created channels, or nothing): inline when
// small, else through the queue and a fetch.
template <typename Wrap>
std::optional<std::string> body_script(ChannelDataQueue& queue, const std::string& webview_label,
                                       shell::DocumentId document, std::uint32_t callback, ChannelBody body,
                                       Wrap wrap) {
  if (!body.raw && body.data.size() <= kMaxInlineJson) return run_callback_script(callback, wrap(body.data));
  if (body.raw && body.data.size() <= kMaxInlineRaw) {
    return run_callback_script(callback, wrap("new Uint8Array(" + bytes_as_json_array(body.data) + ").buffer"));
  }
  auto id = queue.push(webview_label, document, std::move(body));
  if (!id) return std::nullopt;
  return "window.__SHELL_INTERNALS__.invoke('" + std::string(kChannelFetchCommand) +
         "', null, { headers: { 'Shell-Channel-Id': '" + std::to_string(*id) +
         "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" + std::to_string(callback) + ", " +
         wrap("response") + ")).catch(console.error)";
}

}  // namespace

std::optional<std::string> callback_channel_script(ChannelDataQueue& queue, const std::string& webview_label,
                                                   shell::DocumentId document, std::uint32_t callback,
                                                   ChannelBody body) {
  if (!body.raw && body.data.size() <= kMaxInlineJson) return answer_script(callback, body.data);
  return body_script(queue, webview_label, document, callback, std::move(body),
                     [](const std::string& value) { return value; });
}

std::optional<std::string> page_channel_script(ChannelDataQueue& queue, const std::string& webview_label,
                                               shell::DocumentId document, std::uint32_t channel,
                                               std::uint64_t index, ChannelBody body) {
  // A fetched raw body reaches the page as an ArrayBuffer over the ipc
  // scheme but as an array of numbers over page messages; the channel hands
  // its handler an ArrayBuffer either way, as it does for small raw bodies.
  bool raw = body.raw;
  return body_script(queue, webview_label, document, channel, std::move(body), [index, raw](const std::string& value) {
    std::string message = raw && value == "response"
                              ? "(Array.isArray(response) ? new Uint8Array(response).buffer : response)"
                              : value;
    return "{ message: " + message + ", index: " + std::to_string(index) + " }";
  });
}

std::string channel_end_script(std::uint32_t channel, std::uint64_t messages) {
  return run_callback_script(channel, "{ end: true, index: " + std::to_string(messages) + " }");
}

}  // namespace halvo::bridge
