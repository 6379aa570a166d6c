#pragma once
// The menu command set: menus, submenus and items a page makes and holds
// by resource id, put together into trees, shown as pop-ups or as a
// window's menu bar; choosing an item sends its id through the channel the
// page made with it. The native items are the window shell's
// (shell/menu.hpp). Main thread only, as every command handler runs; icons
// given as files or encoded bytes are read and decoded off it, and the
// set's later commands wait for that call to finish, so they still run
// and answer in the order the page sent them.
// Page module: bridge/js/api/menu.js.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/invoke.hpp"
#include "bridge/channel.hpp"
#include "shell/image_decode.hpp"
#include "shell/menu.hpp"
#include "commands/menu/menu_tree.hpp"
#include "commands/resources/resource_table.hpp"

namespace halvo::window {

// A menu or item a page holds by resource id. Closing it lets go of the
// page's handle only: menus holding the item keep it.
class MenuResource final : public Resource {
 public:
  static constexpr std::string_view kKindName = "a menu item";
  explicit MenuResource(std::shared_ptr<MenuNode> node) : node_(std::move(node)) {}
  const std::shared_ptr<MenuNode>& node() const { return node_; }

 private:
  const std::shared_ptr<MenuNode> node_;
};

// Icons larger than this, as RGBA, are refused (they are drawn 16 pixels
// square), and so are encoded files larger than kMaxMenuIconFileBytes.
inline constexpr std::uint64_t kMaxMenuIconRgbaBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxMenuIconFileBytes = std::uint64_t{16} << 20;

struct MenuServices {
  std::shared_ptr<ResourceTable> resources;
  std::shared_ptr<const bridge::ChannelHub> channels;
  // Makes a native item (shell::create_menu_item).
  std::function<std::shared_ptr<shell::MenuItem>(shell::MenuItemOptions)> create_item;
  // Shows a menu as a pop-up over the window with that label; an error when
  // there is no such window or it cannot show one.
  std::function<Result<void>(const std::string& window, const std::shared_ptr<shell::MenuItem>& menu,
                             std::optional<shell::MenuPosition> at)>
      popup;
  // Makes the menu (null: none) the menu bar of the window with that label;
  // answers the native menu it replaced, if any.
  std::function<Result<std::shared_ptr<shell::MenuItem>>(const std::string& window,
                                                         std::shared_ptr<shell::MenuItem> menu)>
      set_window_menu;
  // Decodes an encoded icon (shell::decode_image). Runs in the background.
  std::function<Result<shell::RgbaImage>(std::span<const unsigned char>, std::uint64_t max_rgba_bytes)> decode;
  // Any thread: runs a task off the main thread (the image pool), for the
  // file reads and decodes of icons.
  std::function<void(std::function<void()>)> run_in_background;
  // Any thread: runs a task on the main thread, in the order posted.
  std::function<void(std::function<void()>)> run_on_main;
  // Ends the program (a Quit item was chosen).
  std::function<void()> quit;
  // The program's name, for the About item's text and dialog.
  std::string app_name;
};

// The command handler of the menu set, for its plugin definition.
CommandHandler menu_command_handler(MenuServices services);

// The default text of a predefined item ("Select All", "Close Window", ...).
std::string predefined_item_text(shell::PredefinedMenuItem item, const std::string& about_name = {});

}  // namespace halvo::window
