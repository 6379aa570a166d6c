/*
 * Answers the event commands a page can call by checking their arguments and passing the work to
 * one shared EventBus. The handler picks a function by command name; that function reads its
 * arguments in turn, replies with the first error it meets, and otherwise calls the bus and then
 * replies.
 */
#include "bridge/event_plugin.hpp"

#include "base/command_args.hpp"
#include "bridge/event_name.hpp"
#include "bridge/page_scripts.hpp"

namespace halvo::bridge {
namespace {

Result<std::string> event_name_argument(const Invoke& invoke) {
  auto name = text_argument(invoke.command, "event", invoke.request->body);
  if (!name) return name;
  // The empty name passes this check, while "my event" is refused for its space.
  if (!is_valid_event_name(*name)) {
    return argument_error(invoke.command, "event", std::string(kInvalidEventNameMessage));
  }
  return name;
}

Result<EventTarget> target_argument(const Invoke& invoke) {
  auto value = argument_value(invoke.command, "target", invoke.request->body);
  if (!value) return Error{value.error()};
  auto target = event_target_from_json(**value);
  if (!target) return argument_error(invoke.command, "target", target.error());
  return target;
}

void listen(EventBus& bus, const Invoke& invoke) {
  auto name = event_name_argument(invoke);
  if (!name) return invoke.responder.error(name.error());
  auto target = target_argument(invoke);
  if (!target) return invoke.responder.error(target.error());
  auto handler = u32_argument(invoke.command, "handler", invoke.request->body);
  if (!handler) return invoke.responder.error(handler.error());
  const InvokeRequest& call = *invoke.request;
  // The label and document come from the request, so the page's arguments cannot name another
  // webview.
  invoke.responder.ok(bus.listen(call.webview_label, call.document, *name, std::move(target).value(), *handler));
}

void unlisten(EventBus& bus, const Invoke& invoke) {
  auto name = event_name_argument(invoke);
  if (!name) return invoke.responder.error(name.error());
  auto id = u32_argument(invoke.command, "eventId", invoke.request->body);
  if (!id) return invoke.responder.error(id.error());
  // Nothing is read back from the bus, so the null reply does not say whether a subscription
  // matched.
  bus.unlisten(invoke.request->webview_label, *name, *id);
  invoke.responder.ok(nullptr);
}

// Without with_target the target stays Any. With it, the target is read before the name, so when
// both are bad the page gets the target's error.
void emit(EventBus& bus, const Invoke& invoke, bool with_target) {
  EventTarget target = EventTarget::any();
  if (with_target) {
    auto read = target_argument(invoke);
    if (!read) return invoke.responder.error(read.error());
    target = std::move(read).value();
  }
  auto name = event_name_argument(invoke);
  if (!name) return invoke.responder.error(name.error());
  bus.deliver(*name, optional_argument("payload", invoke.request->body), EmitTo{std::move(target)});
  invoke.responder.ok(nullptr);
}

}  // namespace

PluginDefinition event_plugin_definition(std::shared_ptr<EventBus> bus) {
  PluginDefinition definition;
  definition.name = "event";
  definition.page_script = std::string(bridge_script("event_plugin.js"));
  // The handler holds its own shared_ptr, which keeps the bus alive as long as the handler exists.
  definition.handler = [bus](Invoke& invoke) {
    if (invoke.command == "listen") {
      listen(*bus, invoke);
    } else if (invoke.command == "unlisten") {
      unlisten(*bus, invoke);
    } else if (invoke.command == "emit") {
      emit(*bus, invoke, false);
    } else if (invoke.command == "emit_to") {
      emit(*bus, invoke, true);
    } else {
      // Nothing has replied at this point, as CommandHandler requires for an unknown command.
      return false;
    }
    return true;
  };
  return definition;
}

}  // namespace halvo::bridge
