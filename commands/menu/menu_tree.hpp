#pragma once
// The menus and items pages make, as a tree the menu command set answers
// from: each node is one item with its id and kind, and menus and submenus
// hold their children in order. The native item (shell/menu.hpp) of each
// node mirrors it: every change to the tree is made to the native items
// too. An item may sit in several menus, and more than once in one; a
// menu never ends up inside itself. Main thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.hpp"
#include "shell/result.hpp"
#include "commands/resources/resource_table.hpp"

namespace halvo::window {

enum class MenuKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);
shell::MenuItemKind native_kind(MenuKind kind);

// Levels of nesting a menu may have: the menu itself is 1, an item in it 2,
// an item in a submenu of it 3, ...
inline constexpr std::size_t kMaxMenuDepth = 16;
// Items a menu may show in all, counting itself and everything in its
// submenus (an item shown twice counts twice).
inline constexpr std::size_t kMaxMenuEntries = 4096;

class MenuNode {
 public:
  MenuNode(MenuKind kind, std::string id, std::shared_ptr<shell::MenuItem> native);
  ~MenuNode();
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;

  MenuKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  shell::MenuItem& native() const { return *native_; }
  const std::shared_ptr<shell::MenuItem>& native_item() const { return native_; }
  bool holds_items() const { return kind_ == MenuKind::Menu || kind_ == MenuKind::Submenu; }
  const std::vector<std::shared_ptr<MenuNode>>& children() const { return children_; }

  // Puts the items, in order, at `position` (0 to the number of children);
  // nothing changes when any of them cannot go there: a menu (only
  // submenus nest), this node or one that holds it (a cycle), a position
  // past the end, or a tree deeper than kMaxMenuDepth or larger than
  // kMaxMenuEntries for any menu that shows this one.
  Result<void> insert(const std::vector<std::shared_ptr<MenuNode>>& items, std::size_t position);
  // Takes out the child at `position`; nullptr when there is none.
  std::shared_ptr<MenuNode> remove_at(std::size_t position);
  // Takes out the first place the item has here; false when it has none.
  bool remove(const MenuNode& item);
  // The first item with the id among the children and, depth first, in
  // their submenus; nullptr when there is none.
  std::shared_ptr<MenuNode> find(std::string_view id) const;

  // How many entries the node shows (itself and, through its submenus,
  // everything in it), and its levels of nesting (1 for an item).
  std::size_t entries() const { return entries_; }
  std::size_t depth() const { return depth_; }

  // What the page last set or the node was made with.
  std::string text;
  bool enabled = true;
  // The resource id the page last got for the node; it may since be closed.
  ResourceId handle = 0;

 private:
  // Recomputes entries and depth from the children here and in every node
  // that holds this one.
  void refresh_upwards();
  Result<void> check_insert(const std::vector<std::shared_ptr<MenuNode>>& items) const;

  MenuKind kind_;
  std::string id_;
  std::shared_ptr<shell::MenuItem> native_;
  std::vector<std::shared_ptr<MenuNode>> children_;
  // The nodes holding this one, once for every place it has in them.
  std::vector<MenuNode*> parents_;
  std::size_t entries_ = 1;
  std::size_t depth_ = 1;
};

}  // namespace halvo::window
