#pragma once
// Events between the native side and pages: the registry of page
// subscriptions (per web view label and event name, each web view's
// belonging to the one document that made them), the process-wide
// identifier counter, native listeners, and delivery.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "bridge/event_target.hpp"
#include "bridge/script_sink.hpp"
#include "shell/shell.hpp"

namespace halvo::bridge {

// Runs for a native listener with the event's payload as JSON text.
using NativeListener = std::function<void(const std::string& payload_json)>;

struct Subscription {
  std::uint32_t id;
  EventTarget target;
  bool operator==(const Subscription&) const = default;
};

class EventBus {
 public:
  // Scripts go nowhere until a sink is set (the web views come later). The
  // sink is never called with the bus's lock held.
  void set_sink(ScriptSink sink);

  // Subscribes the page of a web view: takes the next identifier, defines
  // the listener in the calling document's listener table, and records it
  // for that document. A call from a document that has since been replaced
  // records nothing (its identifier is still used up).
  std::uint32_t listen(const std::string& webview_label, shell::DocumentId document, const std::string& name,
                       EventTarget target, std::uint32_t handler);
  void unlisten(const std::string& webview_label, const std::string& name, std::uint32_t id);
  // A new document showing in a web view (a navigation, a reload, the error
  // page): the subscriptions of the one before it are gone, so another
  // page in the same web view never receives what it did not ask for.
  void document_committed(const std::string& webview_label, shell::DocumentId document);
  // Forgets every subscription of a web view that is gone.
  void drop_webview(const std::string& webview_label);

  // Native code's own subscriptions, served after the pages'.
  std::uint32_t listen_native(const std::string& name, EventTarget target, NativeListener listener);
  void unlisten_native(std::uint32_t id);

  // Delivers an event: the payload is written once, and each web view with
  // matching subscriptions gets one script naming all of their identifiers,
  // evaluated only in the document that subscribed. Payloads whose members
  // have a documented order come as ordered JSON and keep it.
  void deliver(const std::string& name, const nlohmann::json& payload, const DeliveryRule& rule);
  template <std::same_as<nlohmann::ordered_json> Ordered>
  void deliver(const std::string& name, const Ordered& payload, const DeliveryRule& rule) {
    deliver_text(name, write_json(payload), rule);
  }
  // The same with the payload's JSON text already written.
  void deliver_text(const std::string& name, const std::string& payload_json, const DeliveryRule& rule);

  // The web views whose pages listen for the close request of this window
  // with a target naming it (Window or WebviewWindow): such a page may hold
  // the close and close the window itself.
  std::vector<std::string> close_holders(const std::string& window_label) const;
  bool page_handles_close(const std::string& window_label) const { return !close_holders(window_label).empty(); }

  // The subscriptions of a web view for a name, in subscription order.
  std::vector<Subscription> subscriptions(const std::string& webview_label, const std::string& name) const;

 private:
  std::uint32_t next_id() { return counter_.fetch_add(1) + 1; }

  struct NativeEntry {
    std::uint32_t id;
    std::string name;
    EventTarget target;
    NativeListener listener;
  };
  mutable std::mutex mutex_;
  SinkSlot sink_;
  // A web view's subscriptions to one name, in subscription order, and the
  // compact text of all their identifiers (empty until an event for every
  // listener needs it; cleared by each change of the list).
  struct NameSubscriptions {
    std::vector<Subscription> list;
    std::string all_ids;
  };
  // A web view's subscriptions: those of its current document, the only
  // one a delivery is evaluated in.
  struct WebviewSubscriptions {
    shell::DocumentId document = 0;
    std::map<std::string, NameSubscriptions> names;
  };
  std::map<std::string, WebviewSubscriptions> pages_;
  static void enter_document(WebviewSubscriptions& webview, shell::DocumentId document);
  std::vector<NativeEntry> natives_;
  std::atomic<std::uint32_t> counter_{0};
};

// The script that defines one listener in a page's listener table.
std::string listen_script(const std::string& name, std::uint32_t id, const EventTarget& target,
                          std::uint32_t handler);
// Identifiers in their order as a compact text: comma-separated
// identifiers and inclusive runs of consecutive ones ("4-1003,1010"). A page
// reads it in far less time than it takes to compile a long array literal.
// The writer takes the identifiers one at a time.
class CompactIdWriter {
 public:
  void add(std::uint32_t id);
  bool empty() const { return !open_ && text_.empty(); }
  std::string finish();

 private:
  void close_run();
  void append_number(std::uint32_t value);
  std::string text_;
  std::uint32_t first_ = 0, last_ = 0;
  bool open_ = false;
};
std::string compact_ids(const std::vector<std::uint32_t>& ids);
// The script that hands one event to a page's listeners, with the matching
// identifiers as a compact text.
std::string delivery_script(const std::string& name, const std::string& payload_json,
                            const std::vector<std::uint32_t>& ids);
// The same with the identifiers' compact text already written.
std::string delivery_script_for(const std::string& name, const std::string& payload_json,
                                const std::string& ids_text);

// The reserved event names of the window shell.
namespace reserved {
inline constexpr const char* kResize = "shell://resize";
inline constexpr const char* kMove = "shell://move";
inline constexpr const char* kCloseRequested = "shell://close-requested";
inline constexpr const char* kDestroyed = "shell://destroyed";
inline constexpr const char* kFocus = "shell://focus";
inline constexpr const char* kBlur = "shell://blur";
inline constexpr const char* kScaleChange = "shell://scale-change";
inline constexpr const char* kThemeChanged = "shell://theme-changed";
inline constexpr const char* kDragEnter = "shell://drag-enter";
inline constexpr const char* kDragOver = "shell://drag-over";
inline constexpr const char* kDragDrop = "shell://drag-drop";
inline constexpr const char* kDragLeave = "shell://drag-leave";
inline constexpr const char* kWindowCreated = "shell://window-created";
inline constexpr const char* kWebviewCreated = "shell://webview-created";
}  // namespace reserved

}  // namespace halvo::bridge
