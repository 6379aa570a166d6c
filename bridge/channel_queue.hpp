#pragma once
// Bodies waiting for a page to fetch them with plugin:__SHELL_CHANNEL__|fetch,
// kept per web view and bound to the document they were queued for.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/invoke.hpp"

namespace halvo::bridge {

// A channel message: JSON text or raw bytes.
struct ChannelBody {
  bool raw = false;
  std::string data;
  bool operator==(const ChannelBody&) const = default;
};

class ChannelDataQueue {
 public:
  // Stores the body for one document of a web view under the first free
  // identifier from the web view's counter on, and moves the counter past
  // it. Nothing is stored when a later document has replaced that one.
  std::optional<std::uint32_t> push(const std::string& webview_label, shell::DocumentId document,
                                    ChannelBody body);
  // Removes and returns the body, if that document of the web view has one
  // under that id.
  std::optional<ChannelBody> take(const std::string& webview_label, shell::DocumentId document,
                                  std::uint32_t id);
  // A new document is showing: what earlier ones left is dropped, so a
  // later page cannot collect it. The counter goes on.
  void document_committed(const std::string& webview_label, shell::DocumentId document);
  // Forgets everything queued for a web view that is gone.
  void drop(const std::string& webview_label);

 private:
  struct Entry {
    shell::DocumentId document;
    ChannelBody body;
  };
  struct PerWebView {
    std::map<std::uint32_t, Entry> bodies;
    std::uint32_t counter = 0;
    shell::DocumentId document = 0;  // the newest document seen
  };
  std::mutex mutex_;
  std::map<std::string, PerWebView> queues_;
};

// Sends one result to a page callback: inline when small (JSON up to 8191
// bytes, raw data up to 1023), otherwise queued for that document and
// fetched by the page. Returns the script to evaluate in the web view, or
// nothing when the document is gone already.
std::optional<std::string> callback_channel_script(ChannelDataQueue& queue,
                                                   const std::string& webview_label,
                                                   shell::DocumentId document,
                                                   std::uint32_t callback, ChannelBody body);

// The same for a page-created channel: the body travels in the envelope
// { message, index }.
std::optional<std::string> page_channel_script(ChannelDataQueue& queue, const std::string& webview_label,
                                               shell::DocumentId document, std::uint32_t channel,
                                               std::uint64_t index, ChannelBody body);
// The end of a page-created channel that sent `messages` messages.
std::string channel_end_script(std::uint32_t channel, std::uint64_t messages);

inline constexpr std::size_t kMaxInlineJson = 8191;
inline constexpr std::size_t kMaxInlineRaw = 1023;

}  // namespace halvo::bridge
