/*
 * Turns a page's calls into InvokeRequest objects for Transport::dispatch and carries the replies
 * back. The scheme handler answers through the request's own responder; the message handler
 * answers by evaluating a script in the calling document. Both compare the invoke key before
 * dispatch and drop the call on a mismatch. message_reply_script chooses between a direct script
 * and the channel queue.
 */
#include "bridge/transport.hpp"

#include "base/json_text.hpp"
#include "base/last_url.hpp"
#include "bridge/invoke_message.hpp"
#include "bridge/ipc_request.hpp"
#include "bridge/key_mismatch_log.hpp"
#include "bridge/result_script.hpp"

namespace halvo::bridge {

bool invoke_key_matches(const std::string& expected, const std::string& received) {
  // A difference in length is noted, not returned, and the loop covers the whole expected key, so
  // the work does not depend on where the first wrong byte is. For "abc" against "abd" the last
  // step gives 0x63 ^ 0x64 = 7, which is a mismatch.
  unsigned char difference = expected.size() == received.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Zero stands in past the end of a shorter received key, which avoids reading out of range;
    // the length difference has already marked the mismatch.
    unsigned char other = i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
    difference |= static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ other);
  }
  if (difference == 0) return true;
  report_key_mismatch();
  return false;
}

shell::SchemeHandler ipc_scheme_handler(std::shared_ptr<const Transport> transport,
                                        WebViewSlot slot, std::string window_label) {
  // A page's requests carry the same Origin. Requests arrive on the main thread only.
  auto origins = std::make_shared<LastUrl>();
  return [transport, slot, window_label, origins](shell::SchemeRequest request,
                                                  shell::SchemeResponder respond) {
    if (request.method == "OPTIONS") return respond(ipc_options_response());
    if (request.method != "POST") return respond(ipc_method_not_allowed_response());
    // The slot is empty until the web view exists and expires once it is destroyed; both cases end
    // here.
    if (slot->expired()) return respond(ipc_failure_response("failed to acquire webview reference"));
    if (request.body_too_large) return respond(ipc_body_too_large_response());

    // Copied out first, because the request is moved into the parser on the next line.
    shell::DocumentId document = request.document;
    auto parsed = parse_ipc_post(std::move(request), origins.get());
    if (!parsed) return respond(ipc_failure_response(parsed.error()));
    auto invoke = std::make_shared<InvokeRequest>(std::move(parsed).value());
    invoke->window_label = window_label;
    invoke->document = document;
    // A dropped call is never answered: the page's request stays pending.
    if (!invoke_key_matches(transport->invoke_key, invoke->invoke_key)) return;
    // The responder keeps its own copy of respond, so a reply may come after this handler has
    // returned.
    transport->dispatch(std::move(invoke), Responder([respond](InvokeResponse reply) {
                          respond(ipc_reply_response(std::move(reply)));
                        }));
  };
}

std::optional<std::string> message_reply_script(const InvokeResponse& reply, std::uint32_t callback,
                                                std::uint32_t error, bool may_use_channel,
                                                ChannelDataQueue& queue,
                                                const std::string& webview_label,
                                                shell::DocumentId document) {
  switch (reply.kind) {
    case InvokeResponse::Kind::Error:
      return answer_script(error, reply.data);
    case InvokeResponse::Kind::OkJson:
      // Only a text that starts as an object or array goes to the channel; a scalar such as 42 is
      // written into the script itself.
      if (may_use_channel && (reply.data.starts_with('{') || reply.data.starts_with('['))) {
        return callback_channel_script(queue, webview_label, document, callback, {false, reply.data});
      }
      return answer_script(callback, reply.data);
    case InvokeResponse::Kind::OkRaw:
      if (may_use_channel) {
        return callback_channel_script(queue, webview_label, document, callback, {true, reply.data});
      }
      // Without the channel, bytes travel as numbers: 0x01 0xFF becomes [1,255].
      return answer_script(callback, bytes_as_json_array(reply.data));
  }
  return std::nullopt;
}

shell::MessageHandler page_message_handler(std::shared_ptr<const Transport> transport,
                                           WebViewSlot slot, std::string window_label) {
  // The page's URL changes only when it navigates. Messages arrive on the main thread only.
  auto page_urls = std::make_shared<LastUrl>();
  return [transport, slot, window_label, page_urls](shell::PageMessage message) {
    auto webview = slot->lock();
    if (!webview) return;
    auto parsed = parse_invoke_message(message.body);
    auto origin = page_urls->parse(message.origin_url);
    // No responder exists yet, so either failure goes to the console of the sending document. When
    // both fail, the message's own parse error is the one shown.
    if (!parsed || !origin) {
      std::string text = parsed ? "the page's URL is not a valid URL: " + origin.error() : parsed.error();
      webview->evaluate_script_in_document(message.document, "console.error(" + json_quote(text) + ")");
      return;
    }
    InvokeMessage& m = parsed.value();
    auto request = std::make_shared<InvokeRequest>(InvokeRequest{
        .cmd = std::move(m.cmd),
        .callback = m.callback,
        .error = m.error,
        .origin = std::move(origin).value(),
        .body = std::move(m.payload),
        .headers = std::move(m.headers),
        .invoke_key = std::move(m.invoke_key),
        .webview_label = std::move(message.webview_label),
        .window_label = window_label,
        .document = message.document});
    if (!invoke_key_matches(transport->invoke_key, request->invoke_key)) return;
    // Held back until the key has matched, so a call with a wrong key gets no answer about its
    // payload either.
    std::optional<std::string> payload_error = std::move(m.payload_error);

    // The fetch command is how channel data is collected, so its own reply must not go through the
    // channel, or it would need another fetch.
    bool may_use_channel = !m.custom_protocol_ipc_blocked && request->cmd != kChannelFetchCommand;
    // A weak reference, so that a pending reply does not keep a closed web view alive. The queue
    // is shared instead, because the reply still needs it later.
    std::weak_ptr<shell::WebView> target = webview;
    auto queue = transport->channel_queue;
    // The reply goes to the document that made the call, or nowhere.
    Responder responder([target, queue, may_use_channel, callback = request->callback,
                         error = request->error, label = request->webview_label,
                         document = request->document](InvokeResponse reply) {
      auto view = target.lock();
      if (!view) return;
      auto script = message_reply_script(reply, callback, error, may_use_channel, *queue, label, document);
      if (script) view->evaluate_script_in_document(document, std::move(*script));
    });
    if (payload_error) return responder.error(*payload_error);
    transport->dispatch(std::move(request), std::move(responder));
  };
}

}  // namespace halvo::bridge
