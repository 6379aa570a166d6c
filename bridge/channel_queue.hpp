#pragma once
// Bodies waiting for a page to fetch them with plugin:__SHELL_CHANNEL__|fetch,
// kept per web view.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/invoke.hpp"

namespace halvo::bridge {

// A channel message: JSON text or raw bytes.
struct ChannelBody {
  bool raw = false;
  std::string data;
  bool operator==(const ChannelBody&) const = default;
};

class ChannelDataQueue {
 public:
  // Stores the body under the first free identifier from the web view's
  // counter on, and moves the counter past it.
  std::uint32_t push(const std::string& webview_label, ChannelBody body);
  // Removes and returns the body, if the web view has one under that id.
  std::optional<ChannelBody> take(const std::string& webview_label, std::uint32_t id);
  // Forgets everything queued for a web view that is gone.
  void drop(const std::string& webview_label);

 private:
  struct PerWebView {
    std::map<std::uint32_t, ChannelBody> bodies;
    std::uint32_t counter = 0;
  };
  std::mutex mutex_;
  std::map<std::string, PerWebView> queues_;
};

// Sends one result to a page callback: inline when small (JSON up to 8191
// bytes, raw data up to 1023), otherwise queued and fetched by the page.
// Returns the script to evaluate in the web view.
std::string callback_channel_script(ChannelDataQueue& queue, const std::string& webview_label,
                                    std::uint32_t callback, ChannelBody body);

inline constexpr std::size_t kMaxInlineJson = 8191;
inline constexpr std::size_t kMaxInlineRaw = 1023;

}  // namespace halvo::bridge
