/*
 * Answers page calls about web views: it looks the command up in a static table, picks the view by
 * label and runs the table entry on it. Listing the views needs no target, so that is handled
 * before the lookup. The open windows are asked for anew on each call and nothing is kept between
 * calls. Once a command is recognised, each path gives one answer and returns true.
 */
#include "commands/webview_plugin.hpp"

#include <map>

#include "base/command_args.hpp"
#include "commands/window/geometry_args.hpp"

namespace halvo::window {

std::string webview_not_found(const std::string& label) { return "webview not found: " + label; }

namespace {

using nlohmann::json;

using WebviewCommand = std::function<void(const Invoke&, shell::WebView&)>;

const std::map<std::string, WebviewCommand, std::less<>>& webview_commands() {
  static const std::map<std::string, WebviewCommand, std::less<>> table = {
      {"webview_position",
       [](const Invoke& invoke, shell::WebView& view) { invoke.responder.ok(position_json(view.position())); }},
      {"webview_size", [](const Invoke& invoke, shell::WebView& view) { invoke.responder.ok(size_json(view.size())); }},
      {"internal_toggle_devtools",
       [](const Invoke& invoke, shell::WebView& view) {
         // The check comes first, so a page is told that the inspector is off and nothing is
         // toggled.
         if (!view.devtools_enabled()) return invoke.responder.error(kDevtoolsDisabled);
         view.toggle_devtools();
         invoke.responder.ok(nullptr);
       }},
  };
  return table;
}

void get_all_webviews(const WebviewServices& services, const Invoke& invoke) {
  // Starts as an array so that a page gets [] and not null when no windows are open or the service
  // is unset.
  json list = json::array();
  if (services.windows) {
    for (const auto& handle : services.windows()) {
      for (const auto& view : handle.webviews) {
        list.push_back({{"windowLabel", handle.window->label()}, {"label", view->label()}});
      }
    }
  }
  invoke.responder.ok(std::move(list));
}

// Returns a shared pointer of its own, which keeps the view alive while a command uses it. If two
// views had the same label, the first in window order would win.
std::shared_ptr<shell::WebView> find_webview(const std::vector<WindowHandle>& windows, const std::string& label) {
  for (const auto& handle : windows) {
    for (const auto& view : handle.webviews) {
      if (view && view->label() == label) return view;
    }
  }
  return nullptr;
}

}  // namespace

CommandHandler webview_command_handler(WebviewServices services) {
  auto shared = std::make_shared<const WebviewServices>(std::move(services));
  return [shared](Invoke& invoke) {
    if (invoke.command == "get_all_webviews") {
      get_all_webviews(*shared, invoke);
      return true;
    }
    auto command = webview_commands().find(invoke.command);
    if (command == webview_commands().end()) return false;
    const auto& given = optional_argument("label", invoke.request->body);
    if (!given.is_null() && !given.is_string()) {
      invoke.responder.error(
          argument_error(invoke.command, "label", "invalid type: " + describe_json_value(given) + ", expected a string")
              .message);
      return true;
    }
    // A string is used as it stands, even an empty one; just null falls back to the calling page's
    // label.
    std::string label = given.is_string() ? given.get<std::string>() : invoke.request->webview_label;
    auto windows = shared->windows ? shared->windows() : std::vector<WindowHandle>{};
    auto view = find_webview(windows, label);
    if (!view) {
      invoke.responder.error(webview_not_found(label));
      return true;
    }
    command->second(invoke, *view);
    return true;
  };
}

}  // namespace halvo::window
