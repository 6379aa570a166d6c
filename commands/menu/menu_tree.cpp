/*
 * Keeps a graph of menu nodes and the native items that mirror it in step. A parent owns its
 * children through shared pointers, while a child knows its holders only by raw pointers, one for
 * every place it has. An insert first walks those pointers upwards to find cycles and broken
 * limits, then changes the nodes and the native item. Entry and depth counts are cached, and later
 * checks rely on them, so a change to the children has to end with refresh_upwards.
 */
#include "commands/menu/menu_tree.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

namespace halvo::window {
namespace {

// How many places in menus an item that takes new items may have.
constexpr std::size_t kMaxMenuPlaces = std::size_t{1} << 16;

// Both name lookups below read this one table, so a new kind needs its row here and a larger array
// size.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kKindNames = {{
    {MenuKind::Menu, "Menu"},
    {MenuKind::Submenu, "Submenu"},
    {MenuKind::MenuItem, "MenuItem"},
    {MenuKind::Check, "Check"},
    {MenuKind::Icon, "Icon"},
    {MenuKind::Predefined, "Predefined"},
}};

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "MenuItem";
}

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [kind, n] : kKindNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

shell::MenuItemKind native_kind(MenuKind kind) {
  switch (kind) {
    case MenuKind::Menu: return shell::MenuItemKind::Menu;
    case MenuKind::Submenu: return shell::MenuItemKind::Submenu;
    case MenuKind::Check: return shell::MenuItemKind::Check;
    case MenuKind::Icon: return shell::MenuItemKind::Icon;
    case MenuKind::Predefined: return shell::MenuItemKind::Predefined;
    case MenuKind::MenuItem: break;
  }
  return shell::MenuItemKind::Normal;
}

MenuNode::MenuNode(MenuKind kind, std::string id, std::shared_ptr<shell::MenuItem> native)
    : kind_(kind), id_(std::move(id)), native_(std::move(native)) {}

// Erases one holder entry for each child entry, so a child held twice loses both and keeps no raw
// pointer to this node.
MenuNode::~MenuNode() {
  // The children forget this holder (a child may outlive it).
  for (const auto& child : children_) {
    auto& parents = child->parents_;
    if (auto it = std::find(parents.begin(), parents.end(), this); it != parents.end()) parents.erase(it);
  }
}

Result<void> MenuNode::check_insert(const std::vector<std::shared_ptr<MenuNode>>& items) const {
  if (!holds_items()) return Error{"a " + std::string(menu_kind_name(kind_)) + " holds no items"};
  std::size_t added_entries = 0;
  std::size_t added_depth = 0;
  for (const auto& item : items) {
    if (!item) return Error{"no item to add"};
    if (item->kind_ == MenuKind::Menu) {
      return Error{"a menu cannot be put inside another menu (use a submenu): `" + item->id_ + "`"};
    }
    added_entries += item->entries_;
    added_depth = std::max(added_depth, item->depth_);
  }

  // Every node that shows this one: how many times it does (one for each
  // path up to it) and how far up it is. A menu holding the new item is a
  // cycle.
  std::map<const MenuNode*, std::size_t> paths;
  std::size_t height = 0;  // the longest path up from here
  struct Step {
    const MenuNode* node;
    std::size_t distance;
  };
  std::vector<Step> stack{{this, 0}};
  std::unordered_set<const MenuNode*> incoming;
  for (const auto& item : items) incoming.insert(item.get());
  std::size_t walked = 0;
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    // The test comes before the holders are pushed, so the walk stops at the first incoming item
    // found at or above this node.
    if (incoming.count(step.node)) {
      if (step.node == this) return Error{"an item cannot be put inside itself: `" + id_ + "`"};
      return Error{"an item cannot be put inside itself: `" + step.node->id_ + "` holds `" + id_ + "`"};
    }
    // Each path up is one place this node has in some menu: a bounded
    // walk, however many menus show it.
    if (++walked > kMaxMenuPlaces) {
      return Error{"`" + id_ + "` is shown in more than " + std::to_string(kMaxMenuPlaces) + " places"};
    }
    // A submenu placed twice in a menu reaches that menu by two paths, so the menu's count becomes
    // 2.
    ++paths[step.node];
    height = std::max(height, step.distance);
    for (const MenuNode* parent : step.node->parents_) stack.push_back({parent, step.distance + 1});
  }

  // Adds the levels above this node, the node itself and the deepest new item: a submenu directly
  // in a menu (height 1) that takes a plain item (depth 1) gives 1 + 1 + 1 = 3.
  if (height + 1 + added_depth > kMaxMenuDepth) {
    return Error{"menus nested deeper than " + std::to_string(kMaxMenuDepth) + " levels"};
  }
  // Each holder grows by the new entries once per path: 3 plain items added to a submenu shown
  // twice in a menu of 10 entries make it 10 + 3 * 2 = 16.
  for (const auto& [node, count] : paths) {
    if (node->entries_ + added_entries * count > kMaxMenuEntries) {
      return Error{"a menu would show more than " + std::to_string(kMaxMenuEntries) + " items"};
    }
  }
  return {};
}

Result<void> MenuNode::insert(const std::vector<std::shared_ptr<MenuNode>>& items, std::size_t position) {
  if (position > children_.size()) {
    return Error{"position " + std::to_string(position) + " is past the end of the menu's " +
                 std::to_string(children_.size()) + " items"};
  }
  // All refusals come before the first change, so the loop below has no half-made insert to undo.
  if (auto checked = check_insert(items); !checked) return checked;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // The same index serves the children and the native item; remove_at relies on both lists
    // having the same order.
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position + i), item);
    item->parents_.push_back(this);
    native_->insert(item->native_, position + i);
  }
  refresh_upwards();
  return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
  if (position >= children_.size()) return nullptr;
  // This copy keeps the node alive once the erase drops the menu's own pointer.
  auto item = children_[position];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  auto& parents = item->parents_;
  if (auto it = std::find(parents.begin(), parents.end(), this); it != parents.end()) parents.erase(it);
  native_->remove_at(position);
  refresh_upwards();
  return item;
}

bool MenuNode::remove(const MenuNode& item) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& child) { return child.get() == &item; });
  if (it == children_.end()) return false;
  remove_at(static_cast<std::size_t>(it - children_.begin()));
  return true;
}

// This node's own id is not tested, and a submenu is matched before anything in it.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
  for (const auto& child : children_) {
    if (child->id_ == id) return child;
    // The depth limit bounds this recursion.
    if (child->holds_items()) {
      if (auto found = child->find(id)) return found;
    }
  }
  return nullptr;
}

// The node's own values are stored before the holders are recomputed, since those read them. A
// menu with two plain items has 1 + 1 + 1 = 3 entries and depth 2.
void MenuNode::refresh_upwards() {
  std::size_t entries = 1;
  std::size_t depth = 1;
  for (const auto& child : children_) {
    entries += child->entries_;
    depth = std::max(depth, child->depth_ + 1);
  }
  entries_ = entries;
  depth_ = depth;
  // The limits keep the number of paths up small.
  for (MenuNode* parent : parents_) parent->refresh_upwards();
}

}  // namespace halvo::window
