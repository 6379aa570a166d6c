/*
 * Carries out the menu commands: it builds native items from JSON options, keeps them in MenuNode
 * trees and gives pages resource ids for them. receive takes the calls in order; start runs one
 * directly or, when it carries encoded icons, has them prepared in the background and resumes in
 * finish, while later calls queue. run puts the prepared icons into prepared_ and calls the
 * handler, which finds its node with target and answers through the responder. Nothing here is
 * locked, so receive and finish must run on the same thread.
 */
#include "commands/menu/menu_plugin.hpp"

#include <array>
#include <deque>
#include <exception>
#include <map>
#include <utility>

#include "base/command_args.hpp"
#include "commands/image/image_resource.hpp"
#include "commands/menu/menu_icons.hpp"
#include "commands/resources/resources_plugin.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;
using shell::PredefinedMenuItem;

// The names as pages write them, matched exactly, case included. About is not in the table because
// it may carry metadata; predefined_value and expected_predefined deal with it separately. An item
// added here also needs a larger array size and a case in predefined_item_text.
constexpr std::array<std::pair<PredefinedMenuItem, std::string_view>, 16> kPredefinedNames = {{
    {PredefinedMenuItem::Separator, "Separator"},
    {PredefinedMenuItem::Copy, "Copy"},
    {PredefinedMenuItem::Cut, "Cut"},
    {PredefinedMenuItem::Paste, "Paste"},
    {PredefinedMenuItem::SelectAll, "SelectAll"},
    {PredefinedMenuItem::Undo, "Undo"},
    {PredefinedMenuItem::Redo, "Redo"},
    {PredefinedMenuItem::Minimize, "Minimize"},
    {PredefinedMenuItem::Maximize, "Maximize"},
    {PredefinedMenuItem::Fullscreen, "Fullscreen"},
    {PredefinedMenuItem::Hide, "Hide"},
    {PredefinedMenuItem::HideOthers, "HideOthers"},
    {PredefinedMenuItem::ShowAll, "ShowAll"},
    {PredefinedMenuItem::CloseWindow, "CloseWindow"},
    {PredefinedMenuItem::Quit, "Quit"},
    {PredefinedMenuItem::Services, "Services"},
}};

// Used in error texts only. menu_kind_from_name decides what is accepted, so the two must be kept
// in step.
const std::string kKindList = "`Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`";

std::string expected_predefined() {
  std::string out;
  for (const auto& [item, name] : kPredefinedNames) out += "`" + std::string(name) + "`, ";
  return out + "`About`";
}

// The item that a reply names: [rid, id, kind].
json item_reply(ResourceId rid, const MenuNode& node) {
  // The kind is part of the reply because later calls must name it next to the rid, and target
  // compares the two.
  return json::array({rid, node.id(), std::string(menu_kind_name(node.kind()))});
}

// Argument errors of one call: `key` names the argument (with the path to
// a nested item's options: "options.items[2]").
struct ArgumentErrors {
  // Only a reference, so the object must not outlive the call it reports on.
  const Invoke& invoke;
  Error at(const std::string& key, const std::string& cause) const {
    return argument_error(invoke.command, key, cause);
  }
  Error type(const std::string& key, const json& value, const std::string& expected) const {
    return at(key, "invalid type: " + describe_json_value(value) + ", expected " + expected);
  }
};

// The members of an options object, typed; a member that is absent or
// null reads as nothing.
struct Options {
  // All three are references. `where` in particular must be a string that outlives this object,
  // not a temporary.
  const json& object;
  const std::string& where;
  const ArgumentErrors& errors;

  const json* member(const char* key) const {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
  }
  std::string key(const char* name) const { return where + "." + name; }

  // Has three outcomes: an error for a wrong type, nothing for absent or null, and the string. An
  // empty string counts as given, which make_item relies on when it asks for `text`.
  Result<std::optional<std::string>> text(const char* name) const {
    const json* value = member(name);
    if (!value) return std::optional<std::string>{};
    if (!value->is_string()) return errors.type(key(name), *value, "a string");
    return std::optional<std::string>{value->get<std::string>()};
  }
  Result<std::optional<bool>> flag(const char* name) const {
    const json* value = member(name);
    if (!value) return std::optional<bool>{};
    // Nothing is converted: 1 or "true" is refused.
    if (!value->is_boolean()) return errors.type(key(name), *value, "a boolean");
    return std::optional<bool>{value->get<bool>()};
  }
};

// Null gives an empty optional, which set_accelerator hands to the native item as no accelerator.
// From make_item null does not get here, since Options::member already reads it as absent.
Result<std::optional<shell::Accelerator>> accelerator_value(const json& value, const std::string& key,
                                                            const ArgumentErrors& errors) {
  if (value.is_null()) return std::optional<shell::Accelerator>{};
  if (!value.is_string()) return errors.type(key, value, "a string or null");
  auto parsed = shell::parse_accelerator(value.get_ref<const std::string&>());
  if (!parsed) return errors.at(key, parsed.error());
  return std::optional<shell::Accelerator>{std::move(parsed).value()};
}

struct State {
  // Numbers the items that come without an id, across all menus of this object. It only counts up,
  // so a generated id is not given out twice.
  std::uint64_t next_id = 1;
  // The menu each window shows as its menu bar, by window label, as this
  // set last made it (the window shell says whether it still is).
  std::map<std::string, std::shared_ptr<MenuNode>> window_menus;
};

class Menus;
using Handler = void (Menus::*)(const Invoke&);

// One command call, kept while it waits for its turn or for its icons.
struct Call {
  // A copy of the invoke, whose request and responder are needed after the dispatching function
  // has returned.
  Invoke invoke;
  Handler handler;
};

// Background work holds a shared pointer to this object, so it lives on until a call in
// preparation has finished. It must therefore be created as a shared pointer, or shared_from_this
// throws.
class Menus : public std::enable_shared_from_this<Menus> {
 public:
  explicit Menus(MenuServices services) : services_(std::move(services)) {}

  // Runs the call now, or once the calls before it are done: a call whose
  // icons are read and decoded in the background holds up the set's later
  // calls until it has run, so each sees what the ones before it made.
  void receive(Call call) {
    if (busy_) {
      waiting_.push_back(std::move(call));
      return;
    }
    start(std::move(call));
  }

  void make_new(const Invoke& invoke) {
    ArgumentErrors errors{invoke};
    auto kind_text = text_argument(invoke.command, "kind", invoke.request->body);
    if (!kind_text) return invoke.responder.error(kind_text.error());
    auto kind = menu_kind_from_name(*kind_text);
    if (!kind) return invoke.responder.error(unknown_kind(errors, "kind", *kind_text).message);
    const json& options = optional_argument("options", invoke.request->body);
    // Static, so that the choice below is between two lasting objects and passes a reference
    // without copying the options.
    static const json kNoOptions = json::object();
    if (!options.is_null() && !options.is_object()) {
      return invoke.responder.error(errors.type("options", options, "a map").message);
    }
    // "options" must be the same root that encoded_icons uses for `new`, or nested icons would not
    // be found in prepared_. The options of the call itself are level 1.
    auto node = make_item(invoke, *kind, options.is_null() ? kNoOptions : options, "options", 1);
    if (!node) return invoke.responder.error(node.error());
    answer_new(invoke, *node);
  }

  void create_default(const Invoke& invoke) {
    // The defaults are written as the JSON a page could send and go through make_item, so they get
    // ids, texts and checks like any other menu. In nlohmann/json a braced list of pairs that
    // start with a string becomes an object and other lists become arrays, hence the extra braces
    // around a list with one item.
    const json about = {{"About", {{"name", services_.app_name}}}};
    const json options = {
        {"items",
         {{{"text", "&File"}, {"items", {{{"item", "Quit"}}}}},
          {{"text", "&Edit"},
           {"items",
            {{{"item", "Undo"}},
             {{"item", "Redo"}},
             {{"item", "Separator"}},
             {{"item", "Cut"}},
             {{"item", "Copy"}},
             {{"item", "Paste"}},
             {{"item", "Separator"}},
             {{"item", "SelectAll"}}}}},
          {{"text", "&View"}, {"items", {{{"item", "Fullscreen"}}}}},
          {{"text", "&Window"},
           {"items", {{{"item", "Minimize"}}, {{"item", "Maximize"}}, {{"item", "Separator"}}, {{"item", "CloseWindow"}}}}},
          {{"text", "&Help"}, {"items", {{{"item", about}}}}}}}};
    auto node = make_item(invoke, MenuKind::Menu, options, "options", 1);
    if (!node) return invoke.responder.error(node.error());
    answer_new(invoke, *node);
  }

  // The place is given as a function because add_items looks the node up itself; it is called
  // after the new items are made, just before they go in.
  void append(const Invoke& invoke) { add_items(invoke, [](const MenuNode& node) { return node.children().size(); }); }
  void prepend(const Invoke& invoke) { add_items(invoke, [](const MenuNode&) { return std::size_t{0}; }); }
  void insert(const Invoke& invoke) {
    auto position = u32_argument(invoke.command, "position", invoke.request->body);
    // Checked before add_items, so a bad position makes no items.
    if (!position) return invoke.responder.error(position.error());
    add_items(invoke, [position = *position](const MenuNode&) { return std::size_t{position}; });
  }

  // Only takes the item out of its holder. Its resource id is not closed here, so the page can go
  // on using the item and add it elsewhere.
  void remove(const Invoke& invoke) {
    auto node = target(invoke, kHolders);
    if (!node) return invoke.responder.error(node.error());
    auto value = argument_value(invoke.command, "item", invoke.request->body);
    if (!value) return invoke.responder.error(value.error());
    auto item = existing_item(invoke, **value, "item");
    if (!item) return invoke.responder.error(item.error());
    if (!(*node)->remove(**item)) {
      return invoke.responder.error("`" + (*item)->id() + "` is not in the " +
                                    std::string(menu_kind_name((*node)->kind())) + " `" + (*node)->id() + "`");
    }
    invoke.responder.ok(nullptr);
  }

  void remove_at(const Invoke& invoke) {
    auto node = target(invoke, kHolders);
    if (!node) return invoke.responder.error(node.error());
    auto position = u32_argument(invoke.command, "position", invoke.request->body);
    if (!position) return invoke.responder.error(position.error());
    auto removed = (*node)->remove_at(*position);
    // No item at that position is answered with null, not with an error.
    if (!removed) return invoke.responder.ok(nullptr);
    answer_item(invoke, removed);
  }

  void items(const Invoke& invoke) {
    auto node = target(invoke, kHolders);
    if (!node) return invoke.responder.error(node.error());
    json out = json::array();
    for (const auto& child : (*node)->children()) {
      // Each child gets an id for the calling document. Asking again gives the same id while
      // handle still finds it open and owned by that document.
      auto rid = handle(child, page_owner(invoke));
      if (!rid) return invoke.responder.error(rid.error());
      out.push_back(item_reply(*rid, *child));
    }
    invoke.responder.ok(out);
  }

  void get(const Invoke& invoke) {
    auto node = target(invoke, kHolders);
    if (!node) return invoke.responder.error(node.error());
    auto id = text_argument(invoke.command, "id", invoke.request->body);
    if (!id) return invoke.responder.error(id.error());
    auto found = (*node)->find(*id);
    // An unknown id is a normal answer, null; errors are kept for bad arguments.
    if (!found) return invoke.responder.ok(nullptr);
    answer_item(invoke, found);
  }

  void text(const Invoke& invoke) {
    auto node = target(invoke, kTextItems);
    if (!node) return invoke.responder.error(node.error());
    invoke.responder.ok((*node)->text);
  }

  // The node's copy and the native item are changed together, because `text` answers from the copy
  // and the user sees the native item.
  void set_text(const Invoke& invoke) {
    auto node = target(invoke, kTextItems);
    if (!node) return invoke.responder.error(node.error());
    auto value = text_argument(invoke.command, "value", invoke.request->body);
    if (!value) return invoke.responder.error(value.error());
    (*node)->text = *value;
    (*node)->native().set_text(*value);
    invoke.responder.ok(nullptr);
  }

  void is_enabled(const Invoke& invoke) {
    auto node = target(invoke, kTextItems);
    if (!node) return invoke.responder.error(node.error());
    invoke.responder.ok((*node)->enabled);
  }

  // As with set_text, both the node and the native item must change: is_enabled reads the node.
  void set_enabled(const Invoke& invoke) {
    auto node = target(invoke, kTextItems);
    if (!node) return invoke.responder.error(node.error());
    auto value = bool_argument(invoke, "value");
    if (!value) return invoke.responder.error(value.error());
    (*node)->enabled = *value;
    (*node)->native().set_enabled(*value);
    invoke.responder.ok(nullptr);
  }

  void is_checked(const Invoke& invoke) {
    auto node = target(invoke, {MenuKind::Check});
    if (!node) return invoke.responder.error(node.error());
    // Read from the native item, since this set keeps no checked state in the node, unlike the
    // text and the enabled flag.
    invoke.responder.ok((*node)->native().checked());
  }

  void set_checked(const Invoke& invoke) {
    auto node = target(invoke, {MenuKind::Check});
    if (!node) return invoke.responder.error(node.error());
    auto value = bool_argument(invoke, "value");
    if (!value) return invoke.responder.error(value.error());
    (*node)->native().set_checked(*value);
    invoke.responder.ok(nullptr);
  }

  void set_accelerator(const Invoke& invoke) {
    // The same kinds for which make_item reads an `accelerator`.
    auto node = target(invoke, {MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon});
    if (!node) return invoke.responder.error(node.error());
    auto value = argument_value(invoke.command, "value", invoke.request->body);
    if (!value) return invoke.responder.error(value.error());
    auto accelerator = accelerator_value(**value, "value", ArgumentErrors{invoke});
    if (!accelerator) return invoke.responder.error(accelerator.error());
    (*node)->native().set_accelerator(*accelerator);
    invoke.responder.ok(nullptr);
  }

  void set_icon(const Invoke& invoke) {
    auto node = target(invoke, {MenuKind::Icon, MenuKind::Submenu});
    if (!node) return invoke.responder.error(node.error());
    ArgumentErrors errors{invoke};
    const json& icon = optional_argument("icon", invoke.request->body);
    const json& native = optional_argument("native", invoke.request->body);
    if (!native.is_null() && !native.is_boolean()) {
      return invoke.responder.error(errors.type("native", native, "a boolean").message);
    }
    if (native.is_boolean() && native.get<bool>()) {
      // The platform's named icons exist on macOS only: a name is checked
      // and shows nothing here; null takes the icon away.
      if (!icon.is_null() && !icon.is_string()) {
        return invoke.responder.error(errors.type("icon", icon, "a native icon name or null").message);
      }
      if (icon.is_null()) (*node)->native().set_icon(std::nullopt);
      return invoke.responder.ok(nullptr);
    }
    // The key must be "icon", as encoded_icons names it for this command. With `native` true it
    // collects nothing, so a native name is not opened as a file.
    auto image = icon_value(invoke, icon, "icon");
    if (!image) return invoke.responder.error(image.error());
    (*node)->native().set_icon(*image);
    invoke.responder.ok(nullptr);
  }

  void popup(const Invoke& invoke) {
    auto node = target(invoke, kHolders);
    if (!node) return invoke.responder.error(node.error());
    auto window = window_argument(invoke);
    if (!window) return invoke.responder.error(window.error());
    auto at = position_argument(invoke);
    if (!at) return invoke.responder.error(at.error());
    // The service may be unset. It is tested after the arguments, so a call with a bad argument
    // gets that error first.
    if (!services_.popup) return invoke.responder.error("menus cannot pop up here");
    auto shown = services_.popup(*window, (*node)->native_item(), *at);
    if (!shown) return invoke.responder.error(shown.error());
    invoke.responder.ok(nullptr);
  }

  // Replies with the menu that was replaced if this set had put it there, else with null.
  void set_as_window_menu(const Invoke& invoke) {
    auto node = target(invoke, {MenuKind::Menu});
    if (!node) return invoke.responder.error(node.error());
    auto window = window_argument(invoke);
    if (!window) return invoke.responder.error(window.error());
    if (!services_.set_window_menu) return invoke.responder.error("windows cannot show menu bars here");
    auto replaced = services_.set_window_menu(*window, (*node)->native_item());
    if (!replaced) return invoke.responder.error(replaced.error());
    // The menu this set put there, if the window still showed it.
    std::shared_ptr<MenuNode> previous;
    if (auto it = state_.window_menus.find(*window); it != state_.window_menus.end()) {
      // The remembered node counts only if the window really gave up that same native item; the
      // bar may have been changed by other means since.
      if (*replaced && it->second->native_item() == *replaced) previous = it->second;
    }
    // Must come after the lookup above, which needs the old entry. The shared pointer keeps the
    // node alive for the window even when the page lets go of its id.
    state_.window_menus[*window] = *node;
    if (!previous) return invoke.responder.ok(nullptr);
    answer_item(invoke, previous);
  }

  // Menus of another desktop's application menu bar: nothing to do here.
  void set_as_app_menu(const Invoke& invoke) { no_effect(invoke, {MenuKind::Menu}); }
  void set_as_nsapp_submenu(const Invoke& invoke) { no_effect(invoke, {MenuKind::Submenu}); }

 private:
  using Kinds = std::initializer_list<MenuKind>;
  // An initializer_list does not own its elements. These static ones last, but a list written in a
  // call, such as {MenuKind::Check}, ends with that call, so target must not keep its `kinds`.
  static constexpr Kinds kHolders = {MenuKind::Menu, MenuKind::Submenu};
  // Every kind in kKindList but `Menu`, which make_item gives no text and no enabled flag.
  static constexpr Kinds kTextItems = {MenuKind::Submenu, MenuKind::MenuItem, MenuKind::Check, MenuKind::Icon,
                                       MenuKind::Predefined};

  static Error unknown_kind(const ArgumentErrors& errors, const std::string& key, const std::string& name) {
    return errors.at(key, "unknown variant `" + name + "`, expected one of " + kKindList);
  }

  static Result<bool> bool_argument(const Invoke& invoke, const std::string& key) {
    auto value = argument_value(invoke.command, key, invoke.request->body);
    if (!value) return Error{value.error()};
    if (!(*value)->is_boolean()) return ArgumentErrors{invoke}.type(key, **value, "a boolean");
    return (*value)->get<bool>();
  }

  // The target is still looked up, so a wrong rid or kind gives the same error as in a command
  // that does something.
  void no_effect(const Invoke& invoke, Kinds kinds) {
    auto node = target(invoke, kinds);
    if (!node) return invoke.responder.error(node.error());
    invoke.responder.ok(nullptr);
  }

  // The menu or item a call names with `rid` and `kind`, when it is one of
  // `kinds`.
  Result<std::shared_ptr<MenuNode>> target(const Invoke& invoke, Kinds kinds) const {
    // Checks run from the outside in: the arguments' form, the resource, the kind the page claims,
    // then whether the command applies to that kind.
    auto rid = rid_argument(invoke);
    if (!rid) return Error{rid.error()};
    auto kind_text = text_argument(invoke.command, "kind", invoke.request->body);
    if (!kind_text) return Error{kind_text.error()};
    auto kind = menu_kind_from_name(*kind_text);
    if (!kind) return unknown_kind(ArgumentErrors{invoke}, "kind", *kind_text);
    auto resource = services_.resources->lookup<MenuResource>(*rid);
    if (!resource) return Error{resource.error()};
    const auto& node = (*resource)->node();
    // A page that calls id 7 a `Menu` when it is a `Submenu` is told so here, before the command
    // can act on the wrong kind of item.
    if (node->kind() != *kind) {
      return Error{"resource id " + std::to_string(*rid) + " is a " + std::string(menu_kind_name(node->kind())) +
                   ", not a " + *kind_text};
    }
    if (std::find(kinds.begin(), kinds.end(), node->kind()) == kinds.end()) {
      return Error{"the command `" + invoke.command + "` does not apply to a " +
                   std::string(menu_kind_name(node->kind()))};
    }
    // `node` refers into the resource, but the return copies the shared pointer, so the caller's
    // node stays valid if the resource goes.
    return node;
  }

  // A page's resource id for the node: the one it got last while it is
  // open, else a new one.
  // The id belongs to the calling document: one another document holds is
  // not handed out again.
  Result<ResourceId> handle(const std::shared_ptr<MenuNode>& node, const ResourceOwner& owner) const {
    // 0 marks a node that has no id yet. Ownership alone is not enough: the number must also still
    // stand for this very node, which the inner test checks.
    if (node->handle != 0 && services_.resources->owned_by(node->handle, owner)) {
      if (auto held = services_.resources->get<MenuResource>(node->handle); held && held->node() == node) {
        return node->handle;
      }
    }
    auto rid = services_.resources->add(std::make_shared<MenuResource>(node), owner);
    if (!rid) return Error{rid.error()};
    // Only the latest id is remembered. If document A got 5 and document B then got 6, a further
    // request from A finds 6 owned by B and gets a new id, 7 for instance.
    node->handle = *rid;
    return *rid;
  }

  void answer_new(const Invoke& invoke, const std::shared_ptr<MenuNode>& node) const {
    auto rid = handle(node, page_owner(invoke));
    if (!rid) return invoke.responder.error(rid.error());
    // The kind is left out, unlike in item_reply, because the caller named it in the call or asked
    // for the default menu.
    invoke.responder.ok(json::array({*rid, node->id()}));
  }

  void answer_item(const Invoke& invoke, const std::shared_ptr<MenuNode>& node) const {
    auto rid = handle(node, page_owner(invoke));
    if (!rid) return invoke.responder.error(rid.error());
    invoke.responder.ok(item_reply(*rid, *node));
  }

  template <typename Position>
  void add_items(const Invoke& invoke, Position position) {
    auto node = target(invoke, kHolders);
    if (!node) return invoke.responder.error(node.error());
    auto value = argument_value(invoke.command, "items", invoke.request->body);
    if (!value) return invoke.responder.error(value.error());
    // The holder counts as level 1 wherever it sits in its own tree, so the items listed here
    // start at 2.
    auto items = item_list(invoke, **value, "items", 2);
    if (!items) return invoke.responder.error(items.error());
    // All items are made before this single insert, so an error in a later entry leaves the holder
    // as it was.
    auto added = (*node)->insert(*items, position(**node));
    if (!added) return invoke.responder.error(added.error());
    invoke.responder.ok(nullptr);
  }

  // An existing item given as [rid, kind].
  Result<std::shared_ptr<MenuNode>> existing_item(const Invoke& invoke, const json& value,
                                                  const std::string& key) const {
    ArgumentErrors errors{invoke};
    if (!value.is_array() || value.size() != 2 || !value[1].is_string()) {
      return errors.type(key, value, "[rid, kind]");
    }
    const json& rid_value = value[0];
    // The sign is tested first, then the upper bound, both before the cast to ResourceId;
    // otherwise 4294967296 could be cut down to 0 and name another resource.
    if (!rid_value.is_number_integer() || rid_value.get<std::int64_t>() < 0 ||
        rid_value.get<std::uint64_t>() > UINT32_MAX) {
      return errors.type(key, value, "[rid, kind] with a resource id");
    }
    auto rid = static_cast<ResourceId>(rid_value.get<std::uint64_t>());
    const auto& kind_text = value[1].get_ref<const std::string&>();
    auto kind = menu_kind_from_name(kind_text);
    if (!kind) return unknown_kind(errors, key, kind_text);
    auto resource = services_.resources->lookup<MenuResource>(rid);
    if (!resource) return Error{resource.error()};
    const auto& node = (*resource)->node();
    if (node->kind() != *kind) {
      return Error{"resource id " + std::to_string(rid) + " is a " + std::string(menu_kind_name(node->kind())) +
                   ", not a " + kind_text};
    }
    return node;
  }

  // A list of items, each [rid, kind] or the options of a new one.
  Result<std::vector<std::shared_ptr<MenuNode>>> item_list(const Invoke& invoke, const json& list,
                                                           const std::string& key, std::size_t level) {
    ArgumentErrors errors{invoke};
    if (!list.is_array()) return errors.type(key, list, "a sequence");
    std::vector<std::shared_ptr<MenuNode>> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const json& entry = list[i];
      // Names the entry in errors and is also the prefix of its icon's key, for example "items[2]"
      // for "items[2].icon".
      std::string where = key + "[" + std::to_string(i) + "]";
      // An object describes a new item. Anything else goes to existing_item, which refuses all but
      // a [rid, kind] pair. Both forms may be mixed in one list.
      Result<std::shared_ptr<MenuNode>> item = entry.is_object()
                                                   ? make_item(invoke, inferred_kind(entry), entry, where, level)
                                                   : existing_item(invoke, entry, where);
      // The first bad entry ends the list; the nodes collected in `out` so far are let go with it.
      if (!item) return Error{item.error()};
      out.push_back(std::move(item).value());
    }
    return out;
  }

  // The kind of a new item given by its options alone.
  static MenuKind inferred_kind(const json& options) {
    // Null counts as absent but false does not, so {"text": "A", "checked": false} is a check
    // item.
    auto has = [&](const char* key) { return options.contains(key) && !options[key].is_null(); };
    // The order decides when several members are present. With `items` and `icon` the result is a
    // submenu that has an icon; with `checked` and `icon` it is a check item, and make_item does
    // not read the icon.
    if (has("item")) return MenuKind::Predefined;
    if (has("items")) return MenuKind::Submenu;
    if (has("checked")) return MenuKind::Check;
    if (has("icon")) return MenuKind::Icon;
    return MenuKind::MenuItem;
  }

  // An icon argument: an image's resource id, a path to an image file, the
  // bytes of an encoded image, or null for none.
  Result<std::optional<shell::RgbaIcon>> icon_value(const Invoke& invoke, const json& value,
                                                    const std::string& key) const {
    ArgumentErrors errors{invoke};
    if (value.is_null()) return std::optional<shell::RgbaIcon>{};
    // A negative number or one above UINT32_MAX fails this test and falls through to the type
    // error below.
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::uint64_t>() <= UINT32_MAX) {
      auto image = services_.resources->lookup<ImageResource>(static_cast<ResourceId>(value.get<std::uint64_t>()));
      if (!image) return errors.at(key, image.error());
      const auto& pixels = (*image)->image();
      // An image resource may be larger than a menu icon is allowed to be. Encoded icons had the
      // same limit applied when they were decoded.
      if (pixels.rgba.size() > kMaxMenuIconRgbaBytes) return errors.at(key, "the image is too large for an icon");
      // The pixels are copied, as the resource remains the page's and may serve other items.
      return std::optional<shell::RgbaIcon>{pixels};
    }
    if (value.is_array()) {
      // Checked again, although prepare_icons has seen the list, because only this error names the
      // value that is wrong.
      for (const auto& number : value) {
        if (!number.is_number_integer() || number.get<std::int64_t>() < 0 || number.get<std::int64_t>() > 255) {
          return errors.type(key, number, "u8");
        }
      }
    } else if (!value.is_string()) {
      return errors.type(key, value, "an image resource id, a path, bytes or null");
    }
    // Read and decoded in the background before the call ran.
    auto prepared = prepared_.find(key);
    // Happens when start ran the call without background work, or when the preparation as a whole
    // failed and was cleared.
    if (prepared == prepared_.end()) return errors.at(key, "images cannot be decoded here");
    if (!prepared->second) return errors.at(key, prepared->second.error());
    return std::optional<shell::RgbaIcon>{std::move(prepared->second).value()};
  }

  // `item` of a predefined item: a name, or { "About": metadata or null }.
  Result<std::pair<PredefinedMenuItem, shell::AboutMetadata>> predefined_value(const Invoke& invoke,
                                                                                 const json& value,
                                                                                 const std::string& key) const {
    ArgumentErrors errors{invoke};
    if (value.is_string()) {
      const auto& name = value.get_ref<const std::string&>();
      for (const auto& [item, n] : kPredefinedNames) {
        if (n == name) return std::pair{item, shell::AboutMetadata{}};
      }
      // The bare name means the same as {"About": null}: metadata with every field empty.
      if (name == "About") return std::pair{PredefinedMenuItem::About, shell::AboutMetadata{}};
      return errors.at(key, "unknown variant `" + name + "`, expected one of " + expected_predefined());
    }
    // Exactly one member is allowed, so {"Copy": null} is refused, and so is an About object with
    // anything beside it.
    if (!value.is_object() || value.size() != 1 || !value.contains("About")) {
      return errors.type(key, value, "a predefined item's name or {\"About\": metadata}");
    }
    const json& metadata = value["About"];
    shell::AboutMetadata about;
    if (metadata.is_null()) return std::pair{PredefinedMenuItem::About, about};
    if (!metadata.is_object()) return errors.type(key + ".About", metadata, "a map or null");
    // A named string and not a temporary, because Options keeps a reference to it.
    const std::string where = key + ".About";
    Options options{metadata, where, errors};
    // Pairs each JSON name with the field it fills. Members that are absent or null leave their
    // field empty.
    const std::pair<const char*, std::string*> texts[] = {
        {"name", &about.name},           {"version", &about.version},   {"comments", &about.comments},
        {"copyright", &about.copyright}, {"license", &about.license},   {"website", &about.website},
        {"websiteLabel", &about.website_label},
    };
    for (const auto& [name, field] : texts) {
      auto text = options.text(name);
      if (!text) return Error{text.error()};
      if (*text) *field = std::move(**text);
    }
    if (const json* authors = options.member("authors")) {
      if (!authors->is_array()) return errors.type(where + ".authors", *authors, "a sequence of strings");
      for (const auto& author : *authors) {
        if (!author.is_string()) return errors.type(where + ".authors", author, "a string");
        about.authors.push_back(author.get<std::string>());
      }
    }
    if (const json* icon = options.member("icon")) {
      // The key becomes, for example, "options.item.About.icon", the same path that encoded_icons
      // builds while walking the arguments.
      auto image = icon_value(invoke, *icon, where + ".icon");
      if (!image) return Error{image.error()};
      about.icon = std::move(*image);
    }
    return std::pair{PredefinedMenuItem::About, std::move(about)};
  }

  // Makes a new item of `kind` from its options, and its nested items;
  // `level` is how deep it sits in the options of the call.
  Result<std::shared_ptr<MenuNode>> make_item(const Invoke& invoke, MenuKind kind, const json& object,
                                              const std::string& where, std::size_t level) {
    ArgumentErrors errors{invoke};
    // Tested before anything is made at this level, which also bounds the recursion between
    // make_item and item_list.
    if (level > kMaxMenuDepth) {
      return errors.at(where, "menus nested deeper than " + std::to_string(kMaxMenuDepth) + " levels");
    }
    Options options{object, where, errors};
    shell::MenuItemOptions native;
    native.kind = native_kind(kind);

    auto id = options.text("id");
    if (!id) return Error{id.error()};
    // The number is taken before the other options are checked, so a call that fails later still
    // uses it up. A holder is numbered before its children: a new menu may get "menu-item-1" and
    // its first item "menu-item-2".
    std::string item_id = *id ? std::move(**id) : "menu-item-" + std::to_string(state_.next_id++);

    if (kind != MenuKind::Menu) {
      auto text = options.text("text");
      if (!text) return Error{text.error()};
      auto enabled = options.flag("enabled");
      if (!enabled) return Error{enabled.error()};
      native.enabled = enabled->value_or(true);
      if (kind == MenuKind::Predefined) {
        const json* item = options.member("item");
        if (!item) return errors.at(where, "missing field `item`");
        auto predefined = predefined_value(invoke, *item, options.key("item"));
        if (!predefined) return Error{predefined.error()};
        native.predefined = predefined->first;
        native.about = std::move(predefined->second);
        // Must come before the text is chosen, since the default text contains this name: with the
        // application name "Notes" the item reads "About Notes".
        if (native.predefined == PredefinedMenuItem::About && native.about.name.empty()) {
          native.about.name = services_.app_name;
        }
        // A given text wins, even an empty one; the default is used only when `text` is absent or
        // null.
        native.text = *text ? **text : predefined_item_text(native.predefined, native.about.name);
      } else {
        // Only a missing or null text is refused; an empty string passes.
        if (!*text) return errors.at(where, "missing field `text`");
        native.text = **text;
      }
    }
    if (kind == MenuKind::Check) {
      auto checked = options.flag("checked");
      if (!checked) return Error{checked.error()};
      native.checked = checked->value_or(false);
    }
    // An `accelerator` on any other kind is not read, and so gives no error either.
    if (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon) {
      if (const json* accelerator = options.member("accelerator")) {
        auto parsed = accelerator_value(*accelerator, options.key("accelerator"), errors);
        if (!parsed) return Error{parsed.error()};
        native.accelerator = *parsed;
      }
    }
    // An `icon` on any other kind is likewise left unread.
    if (kind == MenuKind::Icon || kind == MenuKind::Submenu) {
      if (const json* icon = options.member("icon")) {
        auto image = icon_value(invoke, *icon, options.key("icon"));
        if (!image) return Error{image.error()};
        native.icon = std::move(*image);
      }
    }

    std::optional<bridge::Channel> channel;
    if (const json* handler = options.member("handler")) {
      auto callback = bridge::parse_channel_argument(*handler);
      if (!callback) return errors.at(options.key("handler"), callback.error());
      // The handler's form is checked even without a channel hub; the item then simply has no
      // channel to report to.
      if (services_.channels) {
        channel = services_.channels->open(invoke.request->webview_label, invoke.request->document, *callback);
      }
    }

    std::vector<std::shared_ptr<MenuNode>> children;
    if (kind == MenuKind::Menu || kind == MenuKind::Submenu) {
      if (const json* items = options.member("items")) {
        // Children are made before their holder's native item, so an error among them ends the
        // call before the holder is created.
        auto made = item_list(invoke, *items, options.key("items"), level + 1);
        if (!made) return Error{made.error()};
        children = std::move(made).value();
      }
    }

    const bool quits = kind == MenuKind::Predefined && native.predefined == PredefinedMenuItem::Quit;
    if (channel || quits) {
      // The page is told first, then the program quits; the other way round the message might not
      // get out. The callback holds copies of the id and the quit function and no pointer to
      // Menus. Items with neither a handler nor a quit keep on_activate unset.
      native.on_activate = [channel = std::move(channel), id = item_id, quit = quits ? services_.quit : nullptr] {
        if (channel) channel->send(id);
        if (quit) quit();
      };
    }
    // Copied before `native` is moved into create_item, because the node needs them afterwards.
    std::string text = native.text;
    bool enabled = native.enabled;
    if (!services_.create_item) return Error{"menus cannot be made here"};
    auto item = services_.create_item(std::move(native));
    if (!item) return Error{"the menu item could not be made"};
    auto node = std::make_shared<MenuNode>(kind, std::move(item_id), std::move(item));
    node->text = std::move(text);
    node->enabled = enabled;
    if (!children.empty()) {
      // Reported under the holder's own path, since the refusal concerns the children as a group.
      if (auto added = node->insert(children, 0); !added) return errors.at(where, added.error());
    }
    return node;
  }

  // `window`: a label, or null for the calling window.
  static Result<std::string> window_argument(const Invoke& invoke) {
    const json& value = optional_argument("window", invoke.request->body);
    if (value.is_null()) return invoke.request->window_label;
    if (!value.is_string()) return ArgumentErrors{invoke}.type("window", value, "a window label or null");
    // Only the type is checked; what happens with an unknown label is up to the service that gets
    // it.
    return value.get<std::string>();
  }

  // `at`: {"Logical": {x, y}} or {"Physical": {x, y}}, or null for the
  // pointer's position.
  static Result<std::optional<shell::MenuPosition>> position_argument(const Invoke& invoke) {
    ArgumentErrors errors{invoke};
    const json& value = optional_argument("at", invoke.request->body);
    if (value.is_null()) return std::optional<shell::MenuPosition>{};
    // Exactly one of the two units must be given; an object with both, or with any other member
    // beside it, is refused.
    if (!value.is_object() || value.size() != 1 || !(value.contains("Logical") || value.contains("Physical"))) {
      return errors.type("at", value, "{\"Logical\": {x, y}}, {\"Physical\": {x, y}} or null");
    }
    bool physical = value.contains("Physical");
    // The only member's value, whichever unit it is. {"Physical": {"x": 10, "y": 20}} ends as the
    // position 10, 20 with `physical` true.
    const json& point = value.begin().value();
    if (!point.is_object()) return errors.type("at", point, "{x, y}");
    shell::MenuPosition position{0, 0, physical};
    for (auto [name, field] : {std::pair{"x", &position.x}, std::pair{"y", &position.y}}) {
      auto it = point.find(name);
      if (it == point.end()) return errors.at("at", std::string("missing field `") + name + "`");
      // Whole numbers and fractions are both accepted and stored as double.
      if (!it->is_number()) return errors.type("at", *it, "a number");
      *field = it->get<double>();
    }
    return std::optional<shell::MenuPosition>{position};
  }

  // Runs a call whose icons need no work at once; otherwise reads and
  // decodes them in the background, then runs it on the main thread.
  void start(Call call) {
    // The entries point into the request's JSON. Moving the call does not move that JSON, so they
    // stay valid on the background thread.
    auto icons = encoded_icons(call.invoke.command, call.invoke.request->body);
    if (icons.empty()) return run(call, {});
    // Without both services the call runs with no prepared icons, and icon_value then refuses each
    // path or byte list; resource ids still work.
    if (!services_.run_in_background || !services_.run_on_main) return run(call, {});
    // Set before the hand-over. If the work were done at once, finish would clear the flag, and
    // setting it afterwards would leave later calls waiting for good.
    busy_ = true;
    try {
      // The request (in the call) keeps the icons' values alive.
      services_.run_in_background([self = shared_from_this(), call = std::move(call), icons = std::move(icons),
                                   decode = services_.decode, to_main = services_.run_on_main]() mutable {
        PreparedIcons prepared;
        try {
          prepared = prepare_icons(icons, decode);
        } catch (...) {
          prepared.clear();  // each icon then reads as one that cannot be decoded
        }
        // The reference to Menus moves on with the call, so the background work keeps none of its
        // own and the object's state is touched only after the switch to the main thread.
        to_main([self = std::move(self), call = std::move(call), prepared = std::move(prepared)]() mutable {
          self->finish(std::move(call), std::move(prepared));
        });
      });
    } catch (...) {
      // Nothing will reach finish now, so the flag must be cleared here or later calls would queue
      // without end.
      busy_ = false;
      throw;  // the caller answers the call with the error
    }
  }

  void finish(Call call, PreparedIcons prepared) {
    // busy_ is still true here, so a call that arrives while the handler runs lines up behind
    // those already waiting.
    run(call, std::move(prepared));
    busy_ = false;
    // Stops as soon as a started call needs icons of its own. With set_text, set_icon with a path,
    // and append waiting, the first runs, the second sets busy_, and append stays queued until the
    // finish of the second.
    while (!busy_ && !waiting_.empty()) {
      Call next = std::move(waiting_.front());
      waiting_.pop_front();
      // Copied first, because start takes the call by move and it may be gone when an exception
      // arrives.
      Responder responder = next.invoke.responder;
      try {
        start(std::move(next));
      } catch (const std::exception& e) {
        // The error answers this one call, and the loop goes on with the next.
        responder.error(std::string("command failed: ") + e.what());
      } catch (...) {
        responder.error("command failed");
      }
    }
  }

  // A fault of the handler ends its call, as one of any command does.
  void run(const Call& call, PreparedIcons prepared) {
    // Set for this call alone; icon_value is what reads it while the handler runs.
    prepared_ = std::move(prepared);
    try {
      (this->*call.handler)(call.invoke);
    } catch (const std::exception& e) {
      call.invoke.responder.error(std::string("command failed: ") + e.what());
    } catch (...) {
      call.invoke.responder.error("command failed");
    }
    // Reached after a failed handler too. Keys repeat between calls, as every set_icon uses
    // "icon", so entries left behind could be taken for the next call's image.
    prepared_.clear();
  }

  MenuServices services_;
  State state_;
  // The icons of the call that runs now, by argument name.
  PreparedIcons prepared_;
  // Whether a call's icons are being prepared; the calls after it wait.
  bool busy_ = false;
  // First in, first out: receive adds at the back and finish takes from the front.
  std::deque<Call> waiting_;
};

}  // namespace

// The default label, used by make_item when the options give no `text`. These are display texts
// and differ from the names pages write: `SelectAll` reads "Select All" and `Fullscreen` reads
// "Toggle Full Screen".
std::string predefined_item_text(PredefinedMenuItem item, const std::string& about_name) {
  switch (item) {
    case PredefinedMenuItem::Separator: return "";
    case PredefinedMenuItem::Copy: return "Copy";
    case PredefinedMenuItem::Cut: return "Cut";
    case PredefinedMenuItem::Paste: return "Paste";
    case PredefinedMenuItem::SelectAll: return "Select All";
    case PredefinedMenuItem::Undo: return "Undo";
    case PredefinedMenuItem::Redo: return "Redo";
    case PredefinedMenuItem::Minimize: return "Minimize";
    case PredefinedMenuItem::Maximize: return "Maximize";
    case PredefinedMenuItem::Fullscreen: return "Toggle Full Screen";
    case PredefinedMenuItem::Hide: return "Hide";
    case PredefinedMenuItem::HideOthers: return "Hide Others";
    case PredefinedMenuItem::ShowAll: return "Show All";
    case PredefinedMenuItem::CloseWindow: return "Close Window";
    case PredefinedMenuItem::Quit: return "Quit";
    case PredefinedMenuItem::Services: return "Services";
    case PredefinedMenuItem::About: return about_name.empty() ? "About" : "About " + about_name;
  }
  // Reached only by a value outside the cases above. Having no default case lets a compiler warn
  // when a new item is not handled.
  return "";
}

CommandHandler menu_command_handler(MenuServices services) {
  // Commands run on the main thread, one at a time: the state needs no lock.
  auto menus = std::make_shared<Menus>(std::move(services));
  // Built once and shared by all handlers, which is possible because it holds member pointers and
  // no object. The two nsapp names lead to the same method.
  static const std::map<std::string, Handler, std::less<>> kCommands = {
      {"new", &Menus::make_new},
      {"create_default", &Menus::create_default},
      {"append", &Menus::append},
      {"prepend", &Menus::prepend},
      {"insert", &Menus::insert},
      {"remove", &Menus::remove},
      {"remove_at", &Menus::remove_at},
      {"items", &Menus::items},
      {"get", &Menus::get},
      {"text", &Menus::text},
      {"set_text", &Menus::set_text},
      {"is_enabled", &Menus::is_enabled},
      {"set_enabled", &Menus::set_enabled},
      {"is_checked", &Menus::is_checked},
      {"set_checked", &Menus::set_checked},
      {"set_accelerator", &Menus::set_accelerator},
      {"set_icon", &Menus::set_icon},
      {"popup", &Menus::popup},
      {"set_as_window_menu", &Menus::set_as_window_menu},
      {"set_as_app_menu", &Menus::set_as_app_menu},
      {"set_as_help_menu_for_nsapp", &Menus::set_as_nsapp_submenu},
      {"set_as_windows_menu_for_nsapp", &Menus::set_as_nsapp_submenu},
  };
  return [menus](Invoke& invoke) {
    auto command = kCommands.find(invoke.command);
    // False tells the caller that the command is not of this set.
    if (command == kCommands.end()) return false;
    // The invoke is copied into the call, which may have to wait. The true below therefore means
    // accepted; the reply can come later.
    menus->receive({invoke, command->second});
    return true;
  };
}

}  // namespace halvo::window
