/*
 * Answers a page's app commands and keeps the listeners that pages register for app events.
 * app_command_handler finds the command in a table and runs the matching App method, which reads
 * its arguments from the request body, uses the services it was given and replies through the
 * responder. AppListeners keeps the channels in registration order, with a count for each web view
 * that add raises and the two removing methods lower. One mutex guards both the list and the
 * counts, and it is released before channels are sent on or ended.
 */
#include "commands/app_plugin.hpp"

#include <algorithm>
#include <map>

#include "base/command_args.hpp"
#include "commands/image/image_plugin.hpp"

namespace halvo::window {

Result<void> AppListeners::add(const std::string& event, bridge::Channel channel) {
  std::lock_guard lock(mutex_);
  // A label not seen before starts at zero. held refers into the map, so the increment below
  // changes the stored count, which covers all events of that web view together.
  auto& held = per_webview_[channel.webview_label()];
  if (held >= kMaxPerWebview) {
    return Error{"too many app listeners: a page may register at most " + std::to_string(kMaxPerWebview) +
                 " at a time"};
  }
  ++held;
  listeners_.push_back({event, std::move(channel)});
  return {};
}

// The caller must hold mutex_, as this changes the counts without locking. An entry that falls to
// zero is erased, so labels without listeners do not pile up in the map.
void AppListeners::uncount(const std::string& webview_label) {
  auto found = per_webview_.find(webview_label);
  if (found != per_webview_.end() && --found->second == 0) per_webview_.erase(found);
}

// Drops a web view's listeners and returns how many there were. Without current all of them go;
// with it, only those whose document id compares below it. With current 5, a listener of document
// 4 goes and one of document 5 stays.
std::size_t AppListeners::release_webview(const std::string& webview_label,
                                          std::optional<shell::DocumentId> current) {
  // Declared outside the locked block so that it is destroyed after the lock_guard.
  std::vector<Listener> released;
  {
    std::lock_guard lock(mutex_);
    // The partition is stable, so the listeners that stay keep their registration order, which is
    // also the order send uses.
    auto gone = std::stable_partition(listeners_.begin(), listeners_.end(), [&](const Listener& listener) {
      return !(listener.channel.webview_label() == webview_label &&
               (!current || listener.channel.document() < *current));
    });
    released.assign(std::make_move_iterator(gone), std::make_move_iterator(listeners_.end()));
    listeners_.erase(gone, listeners_.end());
    // The labels are read from released, since the entries in listeners_ were moved from and
    // erased.
    for (const auto& listener : released) uncount(listener.channel.webview_label());
  }
  // The channels end outside the lock (their documents are gone, so the
  // end message reaches nobody).
  return released.size();
}

// Removes at most one listener, the earliest that matches both event and channel id. If the same
// pair was added twice, a second call is needed for the other.
bool AppListeners::remove(const std::string& event, std::uint32_t channel_id) {
  std::optional<Listener> removed;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& listener) {
      return listener.event == event && listener.channel.id() == channel_id;
    });
    if (it == listeners_.end()) return false;
    // Moved out before the erase, because erasing it in place would end the channel while mutex_
    // is held.
    removed = std::move(*it);
    listeners_.erase(it);
    uncount(removed->channel.webview_label());
  }
  // The channel's end reaches the page from here, outside the lock.
  return true;
}

// Copies the matching channels under the lock and sends after it, so a slow send does not hold up
// add or remove. A listener removed in between can still get this payload. The result counts the
// channels sent to, not confirmed deliveries.
std::size_t AppListeners::send(const std::string& event, const nlohmann::json& payload) const {
  std::vector<bridge::Channel> channels;
  {
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) {
      if (listener.event == event) channels.push_back(listener.channel);
    }
  }
  for (const auto& channel : channels) channel.send(payload);
  return channels.size();
}

namespace {

Result<std::int32_t> i32_argument(const Invoke& invoke, const std::string& key) {
  auto value = argument_value(invoke.command, key, invoke.request->body);
  if (!value) return Error{value.error()};
  const nlohmann::json& member = **value;
  // The unsigned test must come first, because is_number_integer is also true for unsigned values.
  // 3000000000 is above INT32_MAX and falls through to the range error at the end; -5 takes the
  // signed branch.
  if (member.is_number_unsigned()) {
    if (member.get<std::uint64_t>() <= INT32_MAX) return static_cast<std::int32_t>(member.get<std::uint64_t>());
  } else if (member.is_number_integer()) {
    auto number = member.get<std::int64_t>();
    if (number >= INT32_MIN && number <= INT32_MAX) return static_cast<std::int32_t>(number);
  } else {
    // Floating-point numbers land here too, so 2.0 is a type error although its value is whole.
    return argument_error(invoke.command, key, "invalid type: " + describe_json_value(member) + ", expected i32");
  }
  return argument_error(invoke.command, key, "invalid value: integer `" + member.dump() + "`, expected i32");
}

// `theme`: "light", "dark", or null (or absent) for the desktop's.
Result<std::optional<AppTheme>> theme_argument(const Invoke& invoke) {
  const auto& value = optional_argument("theme", invoke.request->body);
  // An empty optional is a successful result that selects the desktop's theme, unlike the errors
  // returned below.
  if (value.is_null()) return std::optional<AppTheme>{};
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    if (name == "light") return std::optional<AppTheme>{AppTheme::Light};
    if (name == "dark") return std::optional<AppTheme>{AppTheme::Dark};
    return argument_error(invoke.command, "theme", "unknown variant `" + name + "`, expected `light` or `dark`");
  }
  return argument_error(invoke.command, "theme",
                        "invalid type: " + describe_json_value(value) + ", expected `light`, `dark` or null");
}

// Runs an optional service function; one not provided does nothing.
template <typename F, typename... Args>
void call(const F& service, Args&&... args) {
  if (service) service(std::forward<Args>(args)...);
}

// The methods are const and work only on the services and the invoke, so one instance can serve
// every call.
struct App {
  AppServices services;

  void name(const Invoke& invoke) const { invoke.responder.ok(services.identity.product_name); }
  void version(const Invoke& invoke) const { invoke.responder.ok(services.identity.version); }
  void identifier(const Invoke& invoke) const { invoke.responder.ok(services.identity.identifier); }
  void shell_version(const Invoke& invoke) const { invoke.responder.ok(services.shell_version); }
  void bundle_type(const Invoke& invoke) const {
    // Both branches are made json because the conditional operator needs a common type.
    invoke.responder.ok(services.bundle_type ? nlohmann::json(*services.bundle_type) : nlohmann::json(nullptr));
  }
  void supports_multiple_windows(const Invoke& invoke) const { invoke.responder.ok(true); }

  void register_listener(const Invoke& invoke) const {
    auto event = text_argument(invoke.command, "event", invoke.request->body);
    if (!event) return invoke.responder.error(event.error());
    // Both are needed: channels turns the page's argument into a channel, and listeners keeps it.
    if (!services.channels || !services.listeners) return invoke.responder.error("app listeners are not available");
    auto channel = services.channels->channel_argument(invoke, "handler");
    if (!channel) return invoke.responder.error(channel.error());
    if (auto added = services.listeners->add(*event, std::move(channel).value()); !added) {
      return invoke.responder.error(added.error());
    }
    invoke.responder.ok(nullptr);
  }

  void remove_listener(const Invoke& invoke) const {
    auto event = text_argument(invoke.command, "event", invoke.request->body);
    if (!event) return invoke.responder.error(event.error());
    auto id = u32_argument(invoke.command, "channelId", invoke.request->body);
    if (!id) return invoke.responder.error(id.error());
    // A missing listener store gives the same error as a channel that was not registered.
    if (!services.listeners || !services.listeners->remove(*event, *id)) {
      return invoke.responder.error("no listener on channel " + std::to_string(*id) + " is registered for the app event `" +
                                    *event + "`");
    }
    invoke.responder.ok(nullptr);
  }

  void show(const Invoke& invoke) const {
    // The reply is ok even when show_all is not provided, so the page cannot tell the difference.
    call(services.show_all);
    invoke.responder.ok(nullptr);
  }
  void hide(const Invoke& invoke) const {
    call(services.hide_all);
    invoke.responder.ok(nullptr);
  }

  // A new image resource of the icon each time; null when there is none.
  void default_window_icon(const Invoke& invoke) const {
    // A missing icon function and one that returns no icon both lead to the null reply.
    auto icon = services.default_icon ? services.default_icon() : std::nullopt;
    if (!icon) return invoke.responder.ok(nullptr);
    if (!services.resources) return invoke.responder.error("image resources are not available");
    auto rid = add_image(*services.resources, std::move(*icon), page_owner(invoke));
    if (!rid) return invoke.responder.error(rid.error());
    invoke.responder.ok(*rid);
  }

  void exit(const Invoke& invoke) const {
    // A missing or out-of-range code ends in an error reply, and the exit service is not called.
    auto code = i32_argument(invoke, "code");
    if (!code) return invoke.responder.error(code.error());
    // Replied first: the page may still hear it before the program ends.
    invoke.responder.ok(nullptr);
    call(services.exit, *code);
  }

  void set_app_theme(const Invoke& invoke) const {
    auto theme = theme_argument(invoke);
    if (!theme) return invoke.responder.error(theme.error());
    call(services.set_theme, *theme);
    invoke.responder.ok(nullptr);
  }
};

}  // namespace

CommandHandler app_command_handler(AppServices services) {
  auto app = std::make_shared<const App>(App{std::move(services)});
  // The command set's table: command name to handler.
  using Handler = void (App::*)(const Invoke&) const;
  // Built once, on first use, and static, so the lambda below needs no capture for it. The keys
  // are the names on the wire and can differ from the method names: "app_show" runs show.
  static const std::map<std::string, Handler, std::less<>> kCommands = {
      {"name", &App::name},
      {"version", &App::version},
      {"identifier", &App::identifier},
      {"shell_version", &App::shell_version},
      {"bundle_type", &App::bundle_type},
      {"supports_multiple_windows", &App::supports_multiple_windows},
      {"register_listener", &App::register_listener},
      {"remove_listener", &App::remove_listener},
      {"app_show", &App::show},
      {"app_hide", &App::hide},
      {"default_window_icon", &App::default_window_icon},
      {"exit", &App::exit},
      {"set_app_theme", &App::set_app_theme},
  };
  return [app](Invoke& invoke) {
    auto command = kCommands.find(invoke.command);
    // False means the command is not in this table, and nothing has been replied.
    if (command == kCommands.end()) return false;
    ((*app).*(command->second))(invoke);
    // True means only that the command was found here; the reply may still have been an error.
    return true;
  };
}

}  // namespace halvo::window
