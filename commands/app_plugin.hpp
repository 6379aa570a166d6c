#pragma once
// The app command set: what the program is (name, version, identifier, the
// window shell's version, its packaging), listeners pages register for
// app-wide events, and the application-wide operations (show and hide every
// window, the default window icon, exit, the app theme).
// Page module: bridge/js/api/app.js.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/invoke.hpp"
#include "bridge/channel.hpp"
#include "config/context.hpp"
#include "shell/image_decode.hpp"
#include "commands/resources/resource_table.hpp"

namespace halvo::window {

// The channels pages registered for app events, by event name. Any thread.
class AppListeners {
 public:
  // How many listeners one web view's pages may register at a time.
  static constexpr std::size_t kMaxPerWebview = 10'000;

  // An error when the channel's web view already has kMaxPerWebview.
  Result<void> add(const std::string& event, bridge::Channel channel);
  // Removes the event's listener on that channel (the channel is then let
  // go, which tells the page it has ended); false when there is none.
  bool remove(const std::string& event, std::uint32_t channel_id);
  // Sends the payload to every channel registered for the event, in the
  // order they were registered; returns how many there were.
  std::size_t send(const std::string& event, const nlohmann::json& payload) const;
  // Lets go of the listeners of a web view's documents before `current`,
  // or of all its documents (nullopt: the web view is gone).
  std::size_t release_webview(const std::string& webview_label, std::optional<shell::DocumentId> current);

 private:
  struct Listener {
    std::string event;
    bridge::Channel channel;
  };
  void uncount(const std::string& webview_label);
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  std::map<std::string, std::size_t> per_webview_;
};

enum class AppTheme { Light, Dark };

struct AppServices {
  config::Identity identity;
  std::string shell_version;
  std::optional<std::string> bundle_type;  // nullopt for a build from source
  std::shared_ptr<const bridge::ChannelHub> channels;
  std::shared_ptr<AppListeners> listeners;
  // Where default_window_icon puts the icon it hands out.
  std::shared_ptr<ResourceTable> resources;
  // The program's default window icon, if it has one.
  std::function<std::optional<shell::RgbaImage>()> default_icon;
  // Show or hide every window of the program.
  std::function<void()> show_all;
  std::function<void()> hide_all;
  // Ends the program with the code.
  std::function<void(int code)> exit;
  // The theme every window follows; nullopt follows the desktop's.
  std::function<void(std::optional<AppTheme>)> set_theme;
};

// The command handler of the app set, for its plugin definition.
CommandHandler app_command_handler(AppServices services);

}  // namespace halvo::window
