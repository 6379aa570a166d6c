#include "bridge/event_bus.hpp"

#include <algorithm>

#include "base/json_text.hpp"
#include "bridge/page_scripts.hpp"

namespace halvo::bridge {

void EventBus::set_sink(ScriptSink sink) { sink_.set(std::move(sink)); }

std::uint32_t EventBus::listen(const std::string& webview_label, shell::DocumentId document, const std::string& name,
                               EventTarget target, std::uint32_t handler) {
  std::uint32_t id = next_id();
  if (auto evaluate = sink_.get()) evaluate(webview_label, document, listen_script(name, id, target, handler));
  std::lock_guard lock(mutex_);
  pages_[webview_label][name].push_back({id, std::move(target)});
  return id;
}

void EventBus::unlisten(const std::string& webview_label, const std::string& name, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto webview = pages_.find(webview_label);
  if (webview == pages_.end()) return;
  auto entries = webview->second.find(name);
  if (entries == webview->second.end()) return;
  std::erase_if(entries->second, [id](const Subscription& s) { return s.id == id; });
  if (entries->second.empty()) webview->second.erase(entries);
}

void EventBus::drop_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  pages_.erase(webview_label);
}

std::uint32_t EventBus::listen_native(const std::string& name, EventTarget target, NativeListener listener) {
  std::uint32_t id = next_id();
  std::lock_guard lock(mutex_);
  natives_.push_back({id, name, std::move(target), std::move(listener)});
  return id;
}

void EventBus::unlisten_native(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(natives_, [id](const NativeEntry& e) { return e.id == id; });
}

void EventBus::deliver(const std::string& name, const nlohmann::json& payload, const DeliveryRule& rule) {
  const std::string payload_json = write_json(payload);
  std::vector<std::pair<std::string, std::string>> scripts;
  std::vector<NativeListener> natives;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, names] : pages_) {
      auto entries = names.find(name);
      if (entries == names.end()) continue;
      std::vector<std::uint32_t> ids;
      for (const auto& subscription : entries->second) {
        if (delivery_reaches(rule, subscription.target)) ids.push_back(subscription.id);
      }
      if (!ids.empty()) scripts.emplace_back(label, delivery_script(name, payload_json, ids));
    }
    for (const auto& native : natives_) {
      if (native.name == name && delivery_reaches(rule, native.target)) natives.push_back(native.listener);
    }
  }
  if (auto evaluate = sink_.get()) {
    for (auto& [label, script] : scripts) evaluate(label, std::nullopt, std::move(script));
  }
  for (const auto& listener : natives) listener(payload_json);
}

std::vector<std::string> EventBus::close_holders(const std::string& window_label) const {
  std::vector<std::string> holders;
  std::lock_guard lock(mutex_);
  for (const auto& [label, names] : pages_) {
    auto entries = names.find(reserved::kCloseRequested);
    if (entries == names.end()) continue;
    for (const auto& subscription : entries->second) {
      const auto kind = subscription.target.kind;
      if ((kind == EventTarget::Kind::Window || kind == EventTarget::Kind::WebviewWindow) &&
          subscription.target.label == window_label) {
        holders.push_back(label);
        break;
      }
    }
  }
  return holders;
}

std::vector<Subscription> EventBus::subscriptions(const std::string& webview_label, const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto webview = pages_.find(webview_label);
  if (webview == pages_.end()) return {};
  auto entries = webview->second.find(name);
  return entries == webview->second.end() ? std::vector<Subscription>{} : entries->second;
}

std::string listen_script(const std::string& name, std::uint32_t id, const EventTarget& target,
                          std::uint32_t handler) {
  const std::string table = json_quote(kListenersObject);
  const std::string key = json_quote(name);
  nlohmann::json listener = {{"target", event_target_to_json(target)}, {"handlerId", handler}};
  return "(function () {\n"
         "  if (!Object.prototype.hasOwnProperty.call(window, " + table + ")) {\n"
         "    Object.defineProperty(window, " + table + ", { value: Object.create(null) });\n"
         "  }\n"
         "  const listeners = window[" + table + "];\n"
         "  if (!(" + key + " in listeners)) {\n"
         "    Object.defineProperty(listeners, " + key + ", { value: Object.create(null) });\n"
         "  }\n"
         "  Object.defineProperty(listeners[" + key + "], " + std::to_string(id) +
         ", { value: " + write_json(listener) + ", configurable: true });\n"
         "})()";
}

std::string compact_ids(const std::vector<std::uint32_t>& ids) {
  std::string text;
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t last = i;
    while (last + 1 < ids.size() && ids[last] != UINT32_MAX && ids[last + 1] == ids[last] + 1) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(ids[i]);
    if (last > i) text += '-' + std::to_string(ids[last]);
    i = last + 1;
  }
  return text;
}

// One call of the page's event entry with one JSON argument, which hands the
// event and the identifiers to the delivery function: the engine runs a
// script of that shape without compiling it (see answer_script).
std::string delivery_script(const std::string& name, const std::string& payload_json,
                            const std::vector<std::uint32_t>& ids) {
  constexpr std::string_view kOpen = "window.__SHELL_INTERNALS__.native.event({\"event\":";
  static_assert(kOpen.starts_with(shell::kGuardedCallPrefix));
  const std::string ids_text = compact_ids(ids);
  std::string out;
  out.reserve(kOpen.size() + name.size() + payload_json.size() + ids_text.size() + 32);
  out.append(kOpen).append(json_quote(name)).append(",\"payload\":").append(payload_json);
  out.append(",\"ids\":\"").append(ids_text).append("\"})");
  return out;
}

}  // namespace halvo::bridge
