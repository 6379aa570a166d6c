/*
 * Runs the page calls that read or change a window and those that ask about the display. The
 * handler tries the display table first, whose commands need no target window; otherwise it looks
 * in the window table, settles the label, finds that window among those open now and passes it to
 * the command in a Call. Table entries are either made by small builders, which wrap a lambda or a
 * flag in the steps their kind shares, or are functions of their own. Setters check their argument
 * in full before they touch the window, so a refused call changes nothing.
 */
#include "commands/window/window_plugin.hpp"

#include <concepts>
#include <map>

#include "base/command_args.hpp"
#include "commands/window/geometry_args.hpp"
#include "commands/image/image_resource.hpp"

namespace halvo::window {

std::string window_not_found(const std::string& label) { return "window not found: " + label; }

// The result points into `windows`, so it is valid just as long as that vector lives unchanged; a
// temporary list would leave it dangling. Handles without a window are skipped, and the first
// match wins.
const WindowHandle* find_window(const std::vector<WindowHandle>& windows, const std::string& label) {
  for (const auto& handle : windows) {
    if (handle.window && handle.window->label() == label) return &handle;
  }
  return nullptr;
}

namespace {

using nlohmann::json;
using shell::WindowFlag;

// One call of a command about a window, with the window found.
struct Call {
  // These are references to objects of the running handler, so a command must not keep a Call, or
  // a copy of it, for later.
  const WindowServices& services;
  const Invoke& invoke;
  shell::Window& window;

  const std::string& command() const { return invoke.command; }
  const InvokeBody& body() const { return invoke.request->body; }
  // Strings, booleans and numbers convert to json here; without an argument the answer is null.
  void ok(json value = nullptr) const { invoke.responder.ok(std::move(value)); }
  // Keeps ordered_json from being converted to json, which would sort its keys. Without the
  // constraint the template would also be the better match for booleans and strings and take them
  // from the overload above.
  template <std::same_as<nlohmann::ordered_json> Ordered>
  void ok(const Ordered& value) const {
    invoke.responder.ok(value);
  }
  void fail(const std::string& message) const { invoke.responder.error(message); }
  // For a bare cause, which is wrapped here with the command and the key. Errors of argument_value
  // and its relatives go to fail() as they are.
  void fail_argument(const std::string& key, const std::string& cause) const {
    fail(argument_error(command(), key, cause).message);
  }
};

using WindowCommand = std::function<void(const Call&)>;

// `label`, or the calling page's window when the call names none.
Result<std::string> label_of(const Invoke& invoke) {
  const auto& label = optional_argument("label", invoke.request->body);
  if (label.is_null()) return invoke.request->window_label;
  // An empty string is a label like any other and does not mean the calling page's window.
  if (!label.is_string()) {
    return argument_error(invoke.command, "label", "invalid type: " + describe_json_value(label) + ", expected a string");
  }
  return label.get<std::string>();
}

Result<bool> bool_value(const Call& call) {
  auto value = argument_value(call.command(), "value", call.body());
  if (!value) return Error{value.error()};
  // Nothing is coerced: 1, 0 and "true" are refused.
  if (!(*value)->is_boolean()) {
    return argument_error(call.command(), "value", "invalid type: " + describe_json_value(**value) + ", expected a boolean");
  }
  return (*value)->get<bool>();
}

// --- the kinds of commands, each a function of what differs ----------------

template <typename Query>
WindowCommand query(Query answer) {
  // The type that `answer` returns picks the overload of ok(): geometry goes out as ordered_json
  // with its key order, plain values as json.
  return [answer](const Call& call) { call.ok(answer(call.window)); };
}

// The flag is captured by value, because the table entry outlives this call.
WindowCommand flag_query(WindowFlag flag) {
  return [flag](const Call& call) { call.ok(call.window.flag(flag)); };
}

// For commands that take no `value`: runs `act` on the window, then answers null. `act` has no way
// to report a failure to the page.
template <typename Action>
WindowCommand action(Action act) {
  return [act](const Call& call) {
    act(call.window);
    call.ok();
  };
}

// The direction is fixed in the table and not sent by the page: `maximize` and `unmaximize` are
// the same flag with true and false.
WindowCommand set_flag_to(WindowFlag flag, bool on) {
  return action([flag, on](shell::Window& window) { window.set_flag(flag, on); });
}

// Setters of one boolean `value`.
WindowCommand flag_setter(WindowFlag flag) {
  return [flag](const Call& call) {
    auto on = bool_value(call);
    if (!on) return call.fail(on.error());
    call.window.set_flag(flag, *on);
    call.ok();
  };
}

// The size in `value` in physical pixels at the window's scale; nothing for
// null where `optional`.
Result<std::optional<shell::PhysicalSize>> size_value(const Call& call, bool optional) {
  // The result has two layers: a failed Result is a bad argument, while a good one holding an
  // empty optional means that the page sent null.
  const auto& value = optional_argument("value", call.body());
  // Null has to be caught here, since read_tagged_size would refuse it as not being a map.
  if (value.is_null() && optional) return std::optional<shell::PhysicalSize>{};
  auto given = argument_value(call.command(), "value", call.body());
  if (!given) return Error{given.error()};
  auto tagged = read_tagged_size(**given);
  if (!tagged) return argument_error(call.command(), "value", tagged.error());
  // The scale is read anew for each call: 800 by 600 logical at 1.5 becomes 1200 by 900.
  auto size = physical_size(*tagged, call.window.scale_factor());
  if (!size) return argument_error(call.command(), "value", size.error());
  return std::optional<shell::PhysicalSize>{*size};
}

// `apply` takes an optional size in either case, but it can be empty just where `optional` is
// true.
template <typename Apply>
WindowCommand size_setter(bool optional, Apply apply) {
  return [optional, apply](const Call& call) {
    auto size = size_value(call, optional);
    if (!size) return call.fail(size.error());
    apply(call.window, *size);
    call.ok();
  };
}

void set_position(const Call& call) {
  auto given = argument_value(call.command(), "value", call.body());
  if (!given) return call.fail(given.error());
  auto tagged = read_tagged_position(**given);
  if (!tagged) return call.fail_argument("value", tagged.error());
  // Coordinates, unlike sides, may be negative: an x of -10 logical at 1.5 becomes -15. The
  // position set is the outer one, while `set_size` sets the inner size.
  auto position = physical_position(*tagged, call.window.scale_factor());
  if (!position) return call.fail_argument("value", position.error());
  call.window.set_outer_position(*position);
  call.ok();
}

void set_title(const Call& call) {
  auto title = text_argument(call.command(), "value", call.body());
  if (!title) return call.fail(title.error());
  call.window.set_title(*title);
  call.ok();
}

// `value`: the page API's UserAttentionType (1 critical, 2 informational),
// or null to end the request.
void request_user_attention(const Call& call) {
  const auto& value = optional_argument("value", call.body());
  std::optional<shell::UserAttention> attention;
  // JSON numbers compare by value, so 1.0 counts as 1, while true and "1" match neither number and
  // are refused below.
  if (value == 1) {
    attention = shell::UserAttention::Critical;
  } else if (value == 2) {
    attention = shell::UserAttention::Informational;
  } else if (!value.is_null()) {
    // Returning here matters: `attention` is still empty, and passing it on would end a request
    // that the page did not ask to end.
    return call.fail_argument("value", "invalid value: " + describe_json_value(value) +
                                           ", expected 1 (critical), 2 (informational) or null");
  }
  call.window.request_user_attention(attention);
  call.ok();
}

// `value`: the resource id of an image (the page API's Image).
void set_icon(const Call& call) {
  auto given = argument_value(call.command(), "value", call.body());
  if (!given) return call.fail(given.error());
  // `value` is read twice: argument_value gives the JSON for the message below, and u32_argument
  // turns it into an id.
  auto rid = u32_argument(call.command(), "value", call.body());
  if (!rid) {
    // A string or a fraction gets a message that names what was expected. An integer that is no
    // valid id, such as -1, keeps the error of u32_argument.
    if (!(*given)->is_number_integer()) {
      return call.fail_argument("value", "invalid type: " + describe_json_value(**given) +
                                             ", expected the resource id of an image");
    }
    return call.fail(rid.error());
  }
  // The table is a plain shared pointer that may be unset. A bad argument is reported before this,
  // whether or not there is a table.
  if (!call.services.resources) return call.fail("image resources are not available");
  // The lookup asks for the id as an ImageResource, and its error goes to the page unchanged.
  auto image = call.services.resources->lookup<ImageResource>(*rid);
  if (!image) return call.fail(image.error());
  call.window.set_icon((*image)->image());
  call.ok();
}

// A double click on a drag region: maximises or restores a window that the
// user could maximise.
void internal_toggle_maximize(const Call& call) {
  auto& window = call.window;
  // Both flags must be set. If either is off the window stays as it is, yet the call still answers
  // ok, so a double click on a fixed window is no error for the page.
  if (window.flag(WindowFlag::Resizable) && window.flag(WindowFlag::Maximizable)) {
    window.set_flag(WindowFlag::Maximized, !window.flag(WindowFlag::Maximized));
  }
  call.ok();
}

const std::map<std::string, WindowCommand, std::less<>>& window_commands() {
  // Built on the first call and then shared by all later ones, so entries capture by value and
  // hold nothing of a single call. A name listed twice would keep just one of its entries, without
  // an error.
  static const std::map<std::string, WindowCommand, std::less<>> table = {
      // Queries.
      {"inner_position", query([](const shell::Window& w) { return position_json(w.inner_position()); })},
      {"outer_position", query([](const shell::Window& w) { return position_json(w.outer_position()); })},
      {"inner_size", query([](const shell::Window& w) { return size_json(w.inner_size()); })},
      {"outer_size", query([](const shell::Window& w) { return size_json(w.outer_size()); })},
      {"scale_factor", query([](const shell::Window& w) { return w.scale_factor(); })},
      {"title", query([](const shell::Window& w) { return w.title(); })},
      {"theme", query([](const shell::Window& w) { return w.theme() == shell::Theme::Dark ? "dark" : "light"; })},
      {"current_monitor", query([](const shell::Window& w) {
         auto monitor = w.current_monitor();
         // Both branches must have the same type, hence the null wrapped in ordered_json.
         return monitor ? monitor_json(*monitor) : nlohmann::ordered_json(nullptr);
       })},
      {"is_maximized", flag_query(WindowFlag::Maximized)},
      {"is_minimized", flag_query(WindowFlag::Minimized)},
      {"is_fullscreen", flag_query(WindowFlag::Fullscreen)},
      {"is_focused", flag_query(WindowFlag::Focused)},
      {"is_visible", flag_query(WindowFlag::Visible)},
      {"is_decorated", flag_query(WindowFlag::Decorated)},
      {"is_resizable", flag_query(WindowFlag::Resizable)},
      {"is_maximizable", flag_query(WindowFlag::Maximizable)},
      {"is_minimizable", flag_query(WindowFlag::Minimizable)},
      {"is_closable", flag_query(WindowFlag::Closable)},
      {"is_enabled", flag_query(WindowFlag::Enabled)},
      {"is_always_on_top", flag_query(WindowFlag::AlwaysOnTop)},
      {"activity_name", [](const Call& call) { call.fail(kNoActivityOrScene); }},
      {"scene_identifier", [](const Call& call) { call.fail(kNoActivityOrScene); }},
      // Actions.
      {"internal_toggle_maximize", internal_toggle_maximize},
      {"toggle_maximize", action([](shell::Window& w) {
         // Unlike internal_toggle_maximize, this does not ask whether the window is resizable or
         // maximizable.
         w.set_flag(WindowFlag::Maximized, !w.flag(WindowFlag::Maximized));
       })},
      {"maximize", set_flag_to(WindowFlag::Maximized, true)},
      {"unmaximize", set_flag_to(WindowFlag::Maximized, false)},
      {"minimize", set_flag_to(WindowFlag::Minimized, true)},
      {"unminimize", set_flag_to(WindowFlag::Minimized, false)},
      {"show", set_flag_to(WindowFlag::Visible, true)},
      {"hide", set_flag_to(WindowFlag::Visible, false)},
      {"set_focus", action([](shell::Window& w) { w.focus(); })},
      {"center", action([](shell::Window& w) { w.center(); })},
      {"close", action([](shell::Window& w) { w.close(); })},
      {"destroy", action([](shell::Window& w) { w.destroy(); })},
      {"start_dragging", action([](shell::Window& w) { w.start_dragging(); })},
      // Setters.
      {"set_title", set_title},
      {"set_resizable", flag_setter(WindowFlag::Resizable)},
      {"set_decorations", flag_setter(WindowFlag::Decorated)},
      {"set_always_on_top", flag_setter(WindowFlag::AlwaysOnTop)},
      {"set_always_on_bottom", flag_setter(WindowFlag::AlwaysOnBottom)},
      {"set_fullscreen", flag_setter(WindowFlag::Fullscreen)},
      {"set_enabled", flag_setter(WindowFlag::Enabled)},
      {"set_closable", flag_setter(WindowFlag::Closable)},
      {"set_maximizable", flag_setter(WindowFlag::Maximizable)},
      {"set_minimizable", flag_setter(WindowFlag::Minimizable)},
      {"set_skip_taskbar", flag_setter(WindowFlag::SkipTaskbar)},
      {"set_focusable", flag_setter(WindowFlag::Focusable)},
      {"set_visible_on_all_workspaces", flag_setter(WindowFlag::VisibleOnAllWorkspaces)},
      {"set_size", size_setter(false, [](shell::Window& w, std::optional<shell::PhysicalSize> size) {
         // The size is present here because this entry passes false: size_value then refuses null.
         // With true, a null from the page would make this read an empty optional.
         w.set_inner_size(*size);
       })},
      {"set_min_size", size_setter(true, [](shell::Window& w, std::optional<shell::PhysicalSize> size) {
         // A null from the page arrives as an empty optional and is passed on as such.
         w.set_min_inner_size(size);
       })},
      {"set_max_size", size_setter(true, [](shell::Window& w, std::optional<shell::PhysicalSize> size) {
         w.set_max_inner_size(size);
       })},
      {"set_position", set_position},
      {"request_user_attention", request_user_attention},
      {"set_icon", set_icon},
  };
  return table;
}

// --- commands about the display and the list of windows ----------------------

using DisplayCommand = std::function<void(const WindowServices&, const Invoke&)>;

void monitor_from_point(const WindowServices& services, const Invoke& invoke) {
  double point[2] = {0, 0};
  // x is checked in full before y, so when both are bad the page hears about x. Each failure
  // returns at once, which keeps the call to one answer.
  for (int i = 0; i < 2; ++i) {
    const std::string key = i == 0 ? "x" : "y";
    auto value = argument_value(invoke.command, key, invoke.request->body);
    if (!value) return invoke.responder.error(value.error());
    if (!(*value)->is_number()) {
      return invoke.responder.error(
          argument_error(invoke.command, key, "invalid type: " + describe_json_value(**value) + ", expected a number")
              .message);
    }
    point[i] = (*value)->get<double>();
  }
  // The point is passed on as sent, with no rounding or range check. An unset service gives the
  // same null as a point for which no monitor is found.
  auto monitor = services.monitor_at ? services.monitor_at(point[0], point[1]) : std::nullopt;
  invoke.responder.ok(monitor ? monitor_json(*monitor) : nlohmann::ordered_json(nullptr));
}

const std::map<std::string, DisplayCommand, std::less<>>& display_commands() {
  static const std::map<std::string, DisplayCommand, std::less<>> table = {
      {"get_all_windows",
       [](const WindowServices& services, const Invoke& invoke) {
         // Stays an empty array, not null, when the service is unset.
         json labels = json::array();
         if (services.windows) {
           for (const auto& handle : services.windows()) labels.push_back(handle.window->label());
         }
         invoke.responder.ok(std::move(labels));
       }},
      {"available_monitors",
       [](const WindowServices& services, const Invoke& invoke) {
         // Has to be an ordered array: in a plain json one, each monitor would be converted and
         // its keys sorted.
         auto list = nlohmann::ordered_json::array();
         if (services.monitors) {
           for (const auto& monitor : services.monitors()) list.push_back(monitor_json(monitor));
         }
         invoke.responder.ok(std::move(list));
       }},
      {"primary_monitor",
       [](const WindowServices& services, const Invoke& invoke) {
         auto monitor = services.primary_monitor ? services.primary_monitor() : std::nullopt;
         invoke.responder.ok(monitor ? monitor_json(*monitor) : nlohmann::ordered_json(nullptr));
       }},
      {"monitor_from_point", monitor_from_point},
      {"cursor_position",
       [](const WindowServices& services, const Invoke& invoke) {
         // An unset service counts as no pointer. The answer is then an error, where the monitor
         // queries answer null.
         auto position = services.cursor_position ? services.cursor_position() : std::nullopt;
         if (!position) return invoke.responder.error(kNoPointer);
         invoke.responder.ok(position_json(*position));
       }},
  };
  return table;
}

}  // namespace

CommandHandler window_command_handler(WindowServices services) {
  // Copies of the handler share this one set of services, and const keeps a call from replacing
  // them for the next.
  auto shared = std::make_shared<const WindowServices>(std::move(services));
  return [shared](Invoke& invoke) {
    const WindowServices& services = *shared;
    // These commands do not read `label`, so they answer even when the calling page's window is
    // not in the list.
    if (auto command = display_commands().find(invoke.command); command != display_commands().end()) {
      command->second(services, invoke);
      return true;
    }
    auto command = window_commands().find(invoke.command);
    // Leaves the call unanswered, as it is not one of this set. The label is read after this, so a
    // bad label in such a call is not reported from here.
    if (command == window_commands().end()) return false;
    auto label = label_of(invoke);
    if (!label) {
      invoke.responder.error(label.error());
      return true;
    }
    // Has to be a named local: `handle` points into it, and its shared pointers keep the window
    // alive while the command runs, even through `destroy`.
    auto windows = services.windows ? services.windows() : std::vector<WindowHandle>{};
    const WindowHandle* handle = find_window(windows, *label);
    if (!handle) {
      invoke.responder.error(window_not_found(*label));
      return true;
    }
    // find_window matches just handles that have a window, so the dereference holds. The command
    // gives the answer itself, and true is returned whether that was a value or an error.
    command->second(Call{services, invoke, *handle->window});
    return true;
  };
}

}  // namespace halvo::window
