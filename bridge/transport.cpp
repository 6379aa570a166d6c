#include "bridge/transport.hpp"

#include <cstdio>

#include "bridge/invoke_message.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/result_script.hpp"
#include "config/last_url.hpp"

namespace halvo::bridge {
bool invoke_key_matches(const std::string& expected, const std::string& received) {
  unsigned char difference = expected.size() == received.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned char other = i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
    difference |= static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ other);
  }
  if (difference == 0) return true;
  std::fputs("halvo-connect: the __SHELL_INVOKE_KEY__ of a call did not match this process's key; "
             "the call was dropped\n",
             stderr);
  return false;
}

shell::SchemeHandler ipc_scheme_handler(std::shared_ptr<const Transport> transport,
                                        WebViewSlot slot, std::string window_label) {
  // A page's requests carry the same Origin. Requests arrive on the main thread only.
  auto origins = std::make_shared<config::LastUrl>();
  return [transport, slot, window_label, origins](shell::SchemeRequest request,
                                                  shell::SchemeResponder respond) {
    if (request.method == "OPTIONS") return respond(ipc_options_response());
    if (request.method != "POST") return respond(ipc_method_not_allowed_response());
    if (slot->expired()) return respond(ipc_failure_response("failed to acquire webview reference"));

    auto parsed = parse_ipc_post(std::move(request), origins.get());
    if (!parsed) return respond(ipc_failure_response(parsed.error()));
    InvokeRequest invoke = std::move(parsed).value();
    invoke.window_label = window_label;
    // A dropped call is never answered: the page's request stays pending.
    if (!invoke_key_matches(transport->invoke_key, invoke.invoke_key)) return;
    transport->dispatch(invoke, Responder([respond](InvokeResponse reply) {
                          respond(ipc_reply_response(std::move(reply)));
                        }));
  };
}

std::string message_reply_script(const InvokeResponse& reply, std::uint32_t callback,
                                 std::uint32_t error, bool may_use_channel,
                                 ChannelDataQueue& queue, const std::string& webview_label) {
  switch (reply.kind) {
    case InvokeResponse::Kind::Error:
      return run_callback_script(error, json_value_expression(reply.data));
    case InvokeResponse::Kind::OkJson:
      if (may_use_channel && (reply.data.starts_with('{') || reply.data.starts_with('['))) {
        return callback_channel_script(queue, webview_label, callback, {false, reply.data});
      }
      return run_callback_script(callback, json_value_expression(reply.data));
    case InvokeResponse::Kind::OkRaw:
      if (may_use_channel) {
        return callback_channel_script(queue, webview_label, callback, {true, reply.data});
      }
      return run_callback_script(callback, bytes_as_json_array(reply.data));
  }
  return {};
}

shell::MessageHandler page_message_handler(std::shared_ptr<const Transport> transport,
                                           WebViewSlot slot, std::string window_label) {
  // The page's URL changes only when it navigates. Messages arrive on the main thread only.
  auto page_urls = std::make_shared<config::LastUrl>();
  return [transport, slot, window_label, page_urls](shell::PageMessage message) {
    auto webview = slot->lock();
    if (!webview) return;
    auto parsed = parse_invoke_message(message.body);
    auto origin = page_urls->parse(message.origin_url);
    if (!parsed || !origin) {
      std::string text = parsed ? "the page's URL is not a valid URL: " + origin.error() : parsed.error();
      webview->evaluate_script("console.error(" + nlohmann::json(text).dump() + ")");
      return;
    }
    InvokeMessage& m = parsed.value();
    InvokeRequest request{.cmd = std::move(m.cmd),
                          .callback = m.callback,
                          .error = m.error,
                          .origin = std::move(origin).value(),
                          .body = std::move(m.payload),
                          .headers = std::move(m.headers),
                          .invoke_key = std::move(m.invoke_key),
                          .webview_label = std::move(message.webview_label),
                          .window_label = window_label};
    if (!invoke_key_matches(transport->invoke_key, request.invoke_key)) return;

    bool may_use_channel = !m.custom_protocol_ipc_blocked && request.cmd != kChannelFetchCommand;
    std::weak_ptr<shell::WebView> target = webview;
    auto queue = transport->channel_queue;
    Responder responder([target, queue, may_use_channel, callback = request.callback,
                         error = request.error, label = request.webview_label](InvokeResponse reply) {
      auto view = target.lock();
      if (!view) return;
      view->evaluate_script(message_reply_script(reply, callback, error, may_use_channel, *queue, label));
    });
    transport->dispatch(request, responder);
  };
}

}  // namespace halvo::bridge
