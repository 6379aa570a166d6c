#pragma once
// Whom an event is for, and which subscriptions a delivery reaches.
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace halvo::bridge {

// Written in JSON as {"kind": "<Kind>"} or {"kind": "<Kind>", "label": "..."}.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for AnyLabel, Window, Webview and WebviewWindow

  static EventTarget any() { return {}; }
  static EventTarget with_label(Kind kind, std::string label) { return {kind, std::move(label)}; }
  bool operator==(const EventTarget&) const = default;
};

// Reads a target; the error texts are those of an argument that does not
// fit (for example "missing field `label`").
Result<EventTarget> event_target_from_json(const nlohmann::json& value);
nlohmann::json event_target_to_json(const EventTarget& target);

// How one delivery picks its listeners.
struct EmitTo {
  EventTarget target;  // emit is EmitTo{Any}
};
// The window's own events: listeners with target Any, or Window or
// WebviewWindow with the window's label.
struct WindowRule {
  std::string window_label;
};
// Events of a webview-window (drags): listeners with target Any, or a
// labelled target with that label.
struct LabelRule {
  std::string label;
};
// Every listener of the name.
struct Everyone {};
using DeliveryRule = std::variant<EmitTo, WindowRule, LabelRule, Everyone>;

bool delivery_reaches(const DeliveryRule& rule, const EventTarget& listener);
// Whether the rule reaches every listener whatever its target (an event for
// everyone, or one emitted to the Any target).
bool reaches_every_listener(const DeliveryRule& rule);

}  // namespace halvo::bridge
