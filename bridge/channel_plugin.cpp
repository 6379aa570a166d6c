/*
 * Builds the plugin whose handler answers a page's fetch from the shared queue, looking the body
 * up by the calling web view, its document and the id in a request header.
 */
#include "bridge/channel_plugin.hpp"

#include "bridge/ipc_request.hpp"

namespace halvo::bridge {

PluginDefinition channel_plugin_definition(std::shared_ptr<ChannelDataQueue> queue) {
  PluginDefinition definition;
  definition.name = "__SHELL_CHANNEL__";
  definition.handler = [queue](Invoke& invoke) {
    // False leaves the responder untouched; every path that returns true has answered.
    if (invoke.command != "fetch") return false;
    const std::string* header = find_header(invoke.request->headers, "Shell-Channel-Id");
    auto id = header ? parse_callback_id(*header) : std::nullopt;
    if (!id) {
      invoke.responder.error("missing channel id header");
      return true;
    }
    // Taking removes the body, so a second fetch of the same id gets "data not found".
    auto body = queue->take(invoke.request->webview_label, invoke.request->document, *id);
    if (!body) {
      invoke.responder.error("data not found");
    } else if (body->raw) {
      invoke.responder.respond(InvokeResponse::ok_raw(std::move(body->data)));
    } else {
      invoke.responder.respond({InvokeResponse::Kind::OkJson, std::move(body->data)});
    }
    return true;
  };
  return definition;
}

}  // namespace halvo::bridge
