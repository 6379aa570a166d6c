/*
 * Keeps page and native subscriptions to named events and turns a delivery into at most one script
 * per web view plus direct calls of native listeners. A listen records the subscription, then has
 * the page define its listener under the same identifier; deliveries name those identifiers as
 * compact text. One mutex guards both registries, and scripts and listeners run only after it is
 * released. A web view's entries belong to its newest document, and a later one clears them.
 */
#include "bridge/event_bus.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "base/json_text.hpp"
#include "bridge/page_scripts.hpp"

namespace halvo::bridge {

void EventBus::set_sink(ScriptSink sink) { sink_.set(std::move(sink)); }

std::uint32_t EventBus::listen(const std::string& webview_label, shell::DocumentId document, const std::string& name,
                               EventTarget target, std::uint32_t handler) {
  std::uint32_t id = next_id();
  {
    std::lock_guard lock(mutex_);
    auto& webview = pages_[webview_label];
    if (document < webview.document) return id;
    // The first word of a document whose commit was not announced yet.
    enter_document(webview, document);
    auto& subscribed = webview.names[name];
    subscribed.list.push_back({id, target});
    // The cached text no longer covers the list; the next delivery to every listener writes it
    // again.
    subscribed.all_ids.clear();
  }
  // Evaluated after the lock is released, so the sink may call back into the bus. The handler
  // number is not recorded here; it goes only into the page's table.
  if (auto evaluate = sink_.get()) evaluate(webview_label, document, listen_script(name, id, target, handler));
  return id;
}

void EventBus::document_committed(const std::string& webview_label, shell::DocumentId document) {
  std::lock_guard lock(mutex_);
  enter_document(pages_[webview_label], document);
}

// A later document replaces the web view's subscriptions; one already
// heard from (its listen came before its commit) keeps its own.
void EventBus::enter_document(WebviewSubscriptions& webview, shell::DocumentId document) {
  // With document 4 current, a listen from 5 clears the names and moves to 5; the commit of 5 then
  // stops here and that listen survives.
  if (document <= webview.document) return;
  webview.names.clear();
  webview.document = document;
}

void EventBus::unlisten(const std::string& webview_label, const std::string& name, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto webview = pages_.find(webview_label);
  if (webview == pages_.end()) return;
  auto& names = webview->second.names;
  auto entries = names.find(name);
  if (entries == names.end()) return;
  std::erase_if(entries->second.list, [id](const Subscription& s) { return s.id == id; });
  entries->second.all_ids.clear();
  // An empty list must not stay behind: a delivery to every listener does not check for one and
  // would send a script without identifiers.
  if (entries->second.list.empty()) names.erase(entries);
}

void EventBus::drop_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  pages_.erase(webview_label);
}

std::uint32_t EventBus::listen_native(const std::string& name, EventTarget target, NativeListener listener) {
  // Page and native listeners draw from the same counter, which starts at 1.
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
  deliver_text(name, write_json(payload), rule);
}

// Works in two steps: under the lock it writes the scripts and copies the matching native
// listeners, then it runs both without the lock. Listeners may therefore subscribe or unsubscribe
// during a delivery, and one removed after the copying can still be called for this event.
void EventBus::deliver_text(const std::string& name, const std::string& payload_json, const DeliveryRule& rule) {
  const bool everyone = reaches_every_listener(rule);
  struct PageScript {
    std::string label;
    shell::DocumentId document;
    std::string script;
  };
  std::vector<PageScript> scripts;
  std::vector<NativeListener> natives;
  {
    std::lock_guard lock(mutex_);
    for (auto& [label, webview] : pages_) {
      auto entries = webview.names.find(name);
      if (entries == webview.names.end()) continue;
      auto& subscribed = entries->second;
      if (everyone) {
        // Every listener of the name: its identifiers' text is written once
        // and kept until the next listen or unlisten of the name.
        if (subscribed.all_ids.empty()) {
          CompactIdWriter ids;
          for (const auto& subscription : subscribed.list) ids.add(subscription.id);
          subscribed.all_ids = ids.finish();
        }
        scripts.push_back({label, webview.document, delivery_script_for(name, payload_json, subscribed.all_ids)});
        continue;
      }
      // The matching identifiers go straight into their compact text.
      CompactIdWriter ids;
      for (const auto& subscription : subscribed.list) {
        if (delivery_reaches(rule, subscription.target)) ids.add(subscription.id);
      }
      // A rule may match none of the name's subscriptions, and such a page gets no script.
      if (!ids.empty()) {
        scripts.push_back({label, webview.document, delivery_script_for(name, payload_json, ids.finish())});
      }
    }
    for (const auto& native : natives_) {
      if (native.name == name && delivery_reaches(rule, native.target)) natives.push_back(native.listener);
    }
  }
  if (auto evaluate = sink_.get()) {
    for (auto& page : scripts) evaluate(page.label, page.document, std::move(page.script));
  }
  // Native listeners run on the delivering thread, even when no sink is set.
  for (const auto& listener : natives) listener(payload_json);
}

std::vector<std::string> EventBus::close_holders(const std::string& window_label) const {
  std::vector<std::string> holders;
  std::lock_guard lock(mutex_);
  for (const auto& [label, webview] : pages_) {
    auto entries = webview.names.find(reserved::kCloseRequested);
    if (entries == webview.names.end()) continue;
    for (const auto& subscription : entries->second.list) {
      const auto kind = subscription.target.kind;
      if ((kind == EventTarget::Kind::Window || kind == EventTarget::Kind::WebviewWindow) &&
          subscription.target.label == window_label) {
        holders.push_back(label);
        // One match is enough, so a web view with several such listeners is named once.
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
  auto entries = webview->second.names.find(name);
  return entries == webview->second.names.end() ? std::vector<Subscription>{} : entries->second.list;
}

// The tables have no prototype, so the "in" test finds only event names that were really added,
// not inherited ones such as "toString". Each step first checks for what an earlier listen
// defined, because redefining these fixed properties with a new object would throw. The listener
// entry alone is configurable, which lets it be deleted later.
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

// Extends the open run or starts a new one: 4, 5, 6, 9 keeps 4 to 6 open, writes "4-6" when 9
// arrives, and ends as "4-6,9". Identifiers out of order are fine, they just start new runs.
void CompactIdWriter::add(std::uint32_t id) {
  // Without the test for the largest value, last_ + 1 would wrap to 0 and a following 0 would join
  // the run.
  if (open_ && last_ != UINT32_MAX && id == last_ + 1) {
    last_ = id;
    return;
  }
  close_run();
  first_ = last_ = id;
  open_ = true;
}

// Does nothing without an open run, as on the first add or when finishing with no identifiers.
void CompactIdWriter::close_run() {
  if (!open_) return;
  if (!text_.empty()) text_ += ',';
  append_number(first_);
  if (last_ != first_) {
    text_ += '-';
    append_number(last_);
  }
  open_ = false;
}

void CompactIdWriter::append_number(std::uint32_t value) {
  // Ten digits hold the largest value, 4294967295, so the conversion cannot run out of room.
  char digits[10];
  auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  text_.append(digits, end);
}

// The last run is still unwritten until here. The text is moved out, so a writer serves for one
// list.
std::string CompactIdWriter::finish() {
  close_run();
  return std::move(text_);
}

std::string compact_ids(const std::vector<std::uint32_t>& ids) {
  CompactIdWriter writer;
  for (std::uint32_t id : ids) writer.add(id);
  return writer.finish();
}

// One call of the page's event entry with one JSON argument, which hands the
// event and the identifiers to the delivery function: the engine runs a
// script of that shape without compiling it (see answer_script).
std::string delivery_script_for(const std::string& name, const std::string& payload_json,
                                const std::string& ids_text) {
  constexpr std::string_view kOpen = "window.__SHELL_INTERNALS__.native.event({\"event\":";
  // Stops the build if the opening text and the prefix expected by the shell drift apart.
  static_assert(kOpen.starts_with(shell::kGuardedCallPrefix));
  std::string out;
  // The 32 spare bytes cover the fixed text between the parts and the name's quotes; a name that
  // grows by escaping only costs a reallocation.
  out.reserve(kOpen.size() + name.size() + payload_json.size() + ids_text.size() + 32);
  // The payload goes in unchanged and must already be valid JSON. The identifiers need no
  // escaping, being digits, commas and hyphens.
  out.append(kOpen).append(json_quote(name)).append(",\"payload\":").append(payload_json);
  out.append(",\"ids\":\"").append(ids_text).append("\"})");
  return out;
}

std::string delivery_script(const std::string& name, const std::string& payload_json,
                            const std::vector<std::uint32_t>& ids) {
  return delivery_script_for(name, payload_json, compact_ids(ids));
}

}  // namespace halvo::bridge
