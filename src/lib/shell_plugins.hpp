#pragma once
// The window shell's own command sets, registered after the event loop
// exists.
#include <memory>
#include <optional>
#include <vector>

#include "bridge/event_bus.hpp"
#include "src/lib/plugin.hpp"
#include "commands/app_plugin.hpp"
#include "commands/image/image_plugin.hpp"
#include "commands/links/links_plugin.hpp"
#include "commands/menu/menu_plugin.hpp"
#include "commands/path/path_plugin.hpp"
#include "commands/resources/resource_table.hpp"
#include "commands/webview_plugin.hpp"
#include "window/window_creation.hpp"

namespace halvo {

// What the command sets work with. A set whose services are missing is
// registered without commands.
struct ShellPluginServices {
  window::PathServices paths;
  std::optional<window::AppServices> app;
  // The table the resources set closes resources of.
  std::shared_ptr<window::ResourceTable> resources;
  std::optional<window::ImageServices> image;
  // The open windows and web views, the display's monitors and pointer.
  std::optional<window::WindowServices> window;
  std::optional<window::WebviewServices> webview;
  // Windows and web views that pages create (the window set's `create`,
  // the web view set's `create_webview` and `create_webview_window`).
  std::shared_ptr<window::WindowCreation> creation;
  // Menus and their items, pop-ups and menu bars.
  std::optional<window::MenuServices> menu;
  // The links of the program's scheme the page has not taken yet.
  std::shared_ptr<window::LinkInbox> links;
};

// "path", "event", "window", "webview", "app", "resources", "image", "menu",
// "links", in the order they are registered. Path carries its commands and the path
// constants script, event its commands (on `events`) and page script, window
// the drag-region script and its commands, webview its commands; app,
// resources, image, menu and links their commands.
std::vector<PluginDefinition> shell_plugin_definitions(const std::shared_ptr<bridge::EventBus>& events,
                                                       ShellPluginServices services = {});

}  // namespace halvo
