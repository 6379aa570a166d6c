#pragma once
// The native half of the invoke transport: the ipc scheme handler (primary
// wire) and the page-message handler (secondary wire) of a web view.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/invoke.hpp"
#include "bridge/channel_queue.hpp"
#include "shell/shell.hpp"

namespace halvo::bridge {

struct Transport {
  std::string invoke_key;
  // Access check and dispatch; every call ends in at most one reply.
  std::function<void(SharedRequest, Responder)> dispatch;
  std::shared_ptr<ChannelDataQueue> channel_queue;
};

// The web view a handler serves, known once the web view exists.
using WebViewSlot = std::shared_ptr<std::weak_ptr<shell::WebView>>;

// Compares the keys byte for byte (in constant time). A mismatch is
// reported on standard error, at most once a second, without either key.
bool invoke_key_matches(const std::string& expected, const std::string& received);

shell::SchemeHandler ipc_scheme_handler(std::shared_ptr<const Transport> transport,
                                        WebViewSlot webview, std::string window_label);

shell::MessageHandler page_message_handler(std::shared_ptr<const Transport> transport,
                                           WebViewSlot webview, std::string window_label);

// The script that delivers a reply on the secondary wire to one document.
// Results that may use a callback channel and are large or structured go
// through it. Nothing when the document is gone already.
std::optional<std::string> message_reply_script(const InvokeResponse& reply, std::uint32_t callback,
                                                std::uint32_t error, bool may_use_channel,
                                                ChannelDataQueue& queue,
                                                const std::string& webview_label,
                                                shell::DocumentId document);

}  // namespace halvo::bridge
