/*
 * Converts event targets to and from JSON and decides which listeners a delivery reaches. One
 * table of kind names serves both directions of the conversion. A delivery is matched against one
 * listener's target at a time, unless its rule is known to reach them all.
 */
#include "bridge/event_target.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace halvo::bridge {
namespace {

using Kind = EventTarget::Kind;

constexpr std::array<std::pair<std::string_view, Kind>, 6> kKinds{{
    {"Any", Kind::Any},
    {"AnyLabel", Kind::AnyLabel},
    {"App", Kind::App},
    {"Window", Kind::Window},
    {"Webview", Kind::Webview},
    {"WebviewWindow", Kind::WebviewWindow},
}};

bool has_label(Kind kind) { return kind != Kind::Any && kind != Kind::App; }

std::string_view kind_name(Kind kind) {
  for (const auto& [name, value] : kKinds) {
    if (value == kind) return name;
  }
  return "Any";
}

// The kind is tested first so that an Any or App listener, whose label is normally empty, does not
// match a rule with an empty label.
bool labelled(const EventTarget& target, const std::string& label) {
  return has_label(target.kind) && target.label == label;
}

}  // namespace

Result<EventTarget> event_target_from_json(const nlohmann::json& value) {
  if (!value.is_object()) {
    // The found value is quoted as JSON, except that an array is just called a sequence: 5 gives
    // "invalid type: 5, expected ...".
    std::string found = value.is_array() ? "sequence" : value.is_string() ? "string " + value.dump() : value.dump();
    return Error{"invalid type: " + found + ", expected internally tagged enum EventTarget"};
  }
  auto kind_member = value.find("kind");
  if (kind_member == value.end()) return Error{"missing field `kind`"};
  if (!kind_member->is_string()) return Error{"invalid type: " + kind_member->dump() + ", expected variant identifier"};
  const auto& name = kind_member->get_ref<const std::string&>();
  for (const auto& [known, kind] : kKinds) {
    // The match is exact, so "window" in lower case ends as an unknown variant.
    if (name != known) continue;
    EventTarget target{kind, {}};
    // A label sent with Any or App is ignored and stays empty, so such targets still compare equal
    // to ones sent without it.
    if (!has_label(kind)) return target;
    auto label = value.find("label");
    if (label == value.end()) return Error{"missing field `label`"};
    if (!label->is_string()) return Error{"invalid type: " + label->dump() + ", expected a string"};
    target.label = label->get<std::string>();
    return target;
  }
  return Error{"unknown variant `" + name +
               "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"};
}

nlohmann::json event_target_to_json(const EventTarget& target) {
  nlohmann::json out = {{"kind", kind_name(target.kind)}};
  if (has_label(target.kind)) out["label"] = target.label;
  return out;
}

// Must agree with delivery_reaches: the two cases here are those where it returns true for any
// listener.
bool reaches_every_listener(const DeliveryRule& rule) {
  if (std::holds_alternative<Everyone>(rule)) return true;
  const auto* emitted = std::get_if<EmitTo>(&rule);
  return emitted && emitted->target.kind == Kind::Any;
}

bool delivery_reaches(const DeliveryRule& rule, const EventTarget& listener) {
  if (listener.kind == Kind::Any) return true;
  if (std::holds_alternative<Everyone>(rule)) return true;
  if (const auto* window = std::get_if<WindowRule>(&rule)) {
    return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) &&
           listener.label == window->window_label;
  }
  if (const auto* label = std::get_if<LabelRule>(&rule)) return labelled(listener, label->label);
  // The other three alternatives have returned above, so the rule holds an EmitTo here.
  const EventTarget& emitted = std::get<EmitTo>(rule).target;
  switch (emitted.kind) {
    case Kind::Any:
      return true;
    case Kind::App:
      return listener.kind == Kind::App;
    case Kind::AnyLabel:
      return labelled(listener, emitted.label);
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
      // Emitting to Window "main" reaches Window and AnyLabel listeners labelled "main", but not a
      // Webview listener with that label. Emitting to AnyLabel "main" reaches all three.
      return (listener.kind == Kind::AnyLabel || listener.kind == emitted.kind) &&
             listener.label == emitted.label;
  }
  return false;
}

}  // namespace halvo::bridge
