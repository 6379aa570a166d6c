/*
 * Translates shell window and drag events into reserved event names with JSON payloads and
 * delivers them through the event bus. The two publishers return handlers that own their label and
 * a share of the bus, so the bus lives as long as they do. The window handler also answers the
 * shell: true keeps the window open after a close request.
 */
#include "window/window_events.hpp"

namespace halvo::window {

namespace reserved = bridge::reserved;
using json = nlohmann::ordered_json;

std::pair<const char*, json> reserved_window_event(const shell::WindowEvent& event) {
  using Kind = shell::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::Resized:
      return {reserved::kResize, {{"width", event.width}, {"height", event.height}}};
    case Kind::Moved:
      return {reserved::kMove, {{"x", event.x}, {"y", event.y}}};
    case Kind::CloseRequested:
      return {reserved::kCloseRequested, nullptr};
    case Kind::Destroyed:
      return {reserved::kDestroyed, nullptr};
    case Kind::Focused:
      return {reserved::kFocus, nullptr};
    case Kind::Blurred:
      return {reserved::kBlur, nullptr};
    case Kind::ScaleChanged:
      // The size is nested: scale 1.5 at 1200 by 800 gives
      // {"scaleFactor":1.5,"size":{"width":1200,"height":800}}.
      return {reserved::kScaleChange,
              {{"scaleFactor", event.scale_factor}, {"size", {{"width", event.width}, {"height", event.height}}}}};
    case Kind::ThemeChanged:
      return {reserved::kThemeChanged, event.dark ? "dark" : "light"};
  }
  // Reached only by a kind outside the cases above, since each of them returns.
  return {reserved::kDestroyed, nullptr};
}

std::pair<const char*, json> reserved_drag_event(const shell::DragEvent& event) {
  using Kind = shell::DragEvent::Kind;
  json position = {{"x", event.x}, {"y", event.y}};
  switch (event.kind) {
    case Kind::Enter:
      return {reserved::kDragEnter, {{"paths", event.paths}, {"position", position}}};
    case Kind::Over:
      // Paths travel with enter and drop only, so a page that needs them during the drag must keep
      // those it got on enter.
      return {reserved::kDragOver, {{"position", position}}};
    case Kind::Drop:
      return {reserved::kDragDrop, {{"paths", event.paths}, {"position", position}}};
    case Kind::Leave:
      return {reserved::kDragLeave, nullptr};
  }
  return {reserved::kDragLeave, nullptr};
}

bool close_is_held(const bridge::EventBus& events, const std::string& window_label, const MayCloseWindow& may_close) {
  for (const auto& webview : events.close_holders(window_label)) {
    // One listener with permission is enough to hold the window. With an empty may_close nothing
    // can hold it.
    if (may_close && may_close(webview)) return true;
  }
  return false;
}

shell::WindowEventHandler window_event_publisher(std::shared_ptr<bridge::EventBus> events, std::string window_label,
                                                 MayCloseWindow may_close) {
  return [events = std::move(events), label = std::move(window_label),
          may_close = std::move(may_close)](const shell::WindowEvent& event) {
    // Decided before delivery, so the answer rests on the listeners present before a page reacts
    // to this event. For other kinds it is false.
    bool keep_open =
        event.kind == shell::WindowEvent::Kind::CloseRequested && close_is_held(*events, label, may_close);
    auto [name, payload] = reserved_window_event(event);
    // The event is delivered whether or not the close is held.
    events->deliver(name, payload, bridge::WindowRule{label});
    return keep_open;
  };
}

std::function<void(const shell::DragEvent&)> drag_event_publisher(std::shared_ptr<bridge::EventBus> events,
                                                                   std::string label) {
  return [events = std::move(events), label = std::move(label)](const shell::DragEvent& event) {
    auto [name, payload] = reserved_drag_event(event);
    events->deliver(name, payload, bridge::LabelRule{label});
  };
}

}  // namespace halvo::window
