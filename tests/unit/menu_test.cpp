// Menus: the shortcut text parser, the item tree and its limits (with
// native items replaced by recorders that must mirror the tree), and the
// menu command set over a resource table.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

#include "shell/menu.hpp"
#include "tests/unit/bridge_test_support.hpp"
#include "commands/image/image_plugin.hpp"
#include "commands/menu/menu_plugin.hpp"
#include "commands/menu/menu_tree.hpp"
#include "commands/resources/resources_plugin.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;

// --- Shortcut text -------------------------------------------------------------

TEST(Accelerator, ReadsModifiersAndKeys) {
  // The left text is parsed and written back, and the right one is the form expected. Modifiers
  // come out in a fixed order, so `Cmd+Shift+Q` becomes `Shift+Super+Q`. `Cmd` alone means Super,
  // while `CmdOrCtrl` means Ctrl. The plus sign is both separator and key: in `Ctrl++` the first
  // one separates and the second is the key.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CmdOrCtrl+Shift+S", "Ctrl+Shift+S"},
      {"commandorcontrol+q", "Ctrl+Q"},
      {"Ctrl+Alt+Delete", "Ctrl+Alt+Delete"},
      {"Control+Option+Super+F12", "Ctrl+Alt+Super+F12"},
      {"Cmd+Shift+Q", "Shift+Super+Q"},
      {"  Shift + a  ", "Shift+A"},
      {"Alt+F4", "Alt+F4"},
      {"F24", "F24"},
      {"Ctrl++", "Ctrl++"},
      {"+", "+"},
      {"Ctrl+Plus", "Ctrl++"},
      {"Ctrl+-", "Ctrl+-"},
      {"Ctrl+Minus", "Ctrl+-"},
      {"Shift+Equal", "Shift+="},
      {"Ctrl+,", "Ctrl+,"},
      {"Ctrl+Period", "Ctrl+."},
      {"Ctrl+\\", "Ctrl+\\"},
      {"Ctrl+Backquote", "Ctrl+`"},
      {"Ctrl+KeyK", "Ctrl+K"},
      {"Alt+Digit7", "Alt+7"},
      {"Shift+9", "Shift+9"},
      {"Ctrl+ArrowUp", "Ctrl+Up"},
      {"Return", "Enter"},
      {"esc", "Escape"},
      {"Ctrl+Del", "Ctrl+Delete"},
      {"Ctrl+PageDown", "Ctrl+PageDown"},
      {"Ctrl+Numpad3", "Ctrl+Num3"},
      {"Super+Space", "Super+Space"},
      {"Shift+Tab", "Shift+Tab"},
  };
  for (const auto& [text, canonical] : cases) {
    auto parsed = shell::parse_accelerator(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(shell::accelerator_text(*parsed), canonical) << text;
  }
  // Compares the stored bits and not only the text, so a parser and a writer that make matching
  // mistakes do not hide each other.
  auto parsed = shell::parse_accelerator("CmdOrCtrl+Alt+Shift+Super+Z");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->modifiers, shell::kModifierCtrl | shell::kModifierAlt | shell::kModifierShift |
                                   shell::kModifierSuper);
  EXPECT_EQ(parsed->key, "Z");
}

TEST(Accelerator, RefusesBadText) {
  // Similar mistakes get different messages: `Ctrl` holds only modifiers, `Shift+` stops after a
  // separator, and `Ctrl++Shift` has an empty part in the middle. A repeated modifier is
  // recognized by its meaning, so `CmdOrCtrl+Control+S` is refused because both mean Ctrl, and the
  // message quotes the second spelling. Function keys run from 1 to 24 without a leading zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "it names no key"},
      {"   ", "it names no key"},
      {"Ctrl", "no key after the modifiers"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"Shift+", "no key after the last `+`"},
      {"Ctrl++Shift", "an empty part between two `+`"},
      {"Ctrl+Ctrl+S", "the modifier `Ctrl` is given twice"},
      {"CmdOrCtrl+Control+S", "the modifier `Control` is given twice"},
      {"S+Ctrl", "`S` is not a modifier (the key comes last)"},
      {"Ctrl+Nope", "unknown key `Nope`"},
      {"Ctrl+F0", "unknown key `F0`"},
      {"Ctrl+F25", "unknown key `F25`"},
      {"Ctrl+F01", "unknown key `F01`"},
      {"Ctrl+KeyAB", "unknown key `KeyAB`"},
      {"Ctrl+é", "unknown key `é`"},
      {"Hyper+S", "`Hyper` is not a modifier (the key comes last)"},
      {"Ctrl+!", "unknown key `!`"},
      {std::string(300, 'a'), "longer than 256 characters"},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = shell::parse_accelerator(text);
    ASSERT_FALSE(parsed) << text << " read as " << shell::accelerator_text(*parsed);
    // The message quotes the text exactly as given, including outer spaces and all 300 characters
    // of the overlong case.
    EXPECT_EQ(parsed.error(), "invalid accelerator `" + text + "`: " + why);
  }
}

TEST(MenuText, AmpersandsBecomeMnemonics) {
  // The mark for the mnemonic letter changes from `&` to `_`. A doubled ampersand becomes a single
  // literal one, and a literal underscore is doubled so that it is not taken for a mark. An
  // ampersand at the end has no letter to mark and stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&File", "_File"},   {"Save &As", "Save _As"}, {"Fish && Chips", "Fish & Chips"},
      {"snake_case", "snake__case"}, {"End &", "End &"},     {"", ""},
      {"No mnemonic", "No mnemonic"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(shell::mnemonic_text(text), shown) << text;
}

// --- The tree ------------------------------------------------------------------

// A native item that records what it is told, and its children.
class FakeItem final : public shell::MenuItem {
 public:
  // In the initializer the name inside the parentheses is the parameter, whose contents move into
  // the member of the same name.
  explicit FakeItem(shell::MenuItemOptions options) : options(std::move(options)) {}
  shell::MenuItemKind kind() const override { return options.kind; }
  void set_text(const std::string& text) override { options.text = text; }
  void set_enabled(bool enabled) override { options.enabled = enabled; }
  // Answers from the same field that `choose` flips, so a test can tell whether a command asks the
  // native item or relies on a remembered value.
  bool checked() const override { return options.checked; }
  void set_checked(bool checked) override { options.checked = checked; }
  void set_accelerator(const std::optional<shell::Accelerator>& accelerator) override {
    options.accelerator = accelerator;
  }
  void set_icon(const std::optional<shell::RgbaIcon>& icon) override { options.icon = icon; }
  void insert(std::shared_ptr<shell::MenuItem> child, std::size_t position) override {
    // A position equal to the size is allowed and appends. A larger one fails the test and returns
    // before an iterator past the end is formed; this form of assertion needs a function that
    // returns void.
    ASSERT_LE(position, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(position),
                    std::static_pointer_cast<FakeItem>(std::move(child)));
  }
  // Unlike in `insert`, a position equal to the size is wrong here, since it names no child.
  void remove_at(std::size_t position) override {
    ASSERT_LT(position, children.size());
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
  }
  // The user chooses the item.
  void choose() {
    // The mark changes before the callback runs, so a callback that asks for `checked()` sees the
    // new state.
    if (options.kind == shell::MenuItemKind::Check) options.checked = !options.checked;
    // An item may have no callback, and calling an empty `std::function` would throw.
    if (options.on_activate) options.on_activate();
  }

  // Holds both what the item was made with and what the setters changed later. Tests read it
  // directly to see what reached the native side.
  shell::MenuItemOptions options;
  // The same child can stand here more than once, because submenus and items may be shown in
  // several places.
  std::vector<std::shared_ptr<FakeItem>> children;
};

// The id doubles as the native text. That makes `shape` and `native_shape` print the same names,
// so the two trees can be compared as strings.
std::shared_ptr<MenuNode> node(MenuKind kind, const std::string& id) {
  shell::MenuItemOptions options;
  options.kind = native_kind(kind);
  options.text = id;
  return std::make_shared<MenuNode>(kind, id, std::make_shared<FakeItem>(std::move(options)));
}

// "id(child,child(...))" of the tree, and the same read from the native items.
std::string shape(const MenuNode& n) {
  std::string out = n.id();
  // An item that can hold others prints its parentheses even when empty, as in `file()`, which
  // keeps an empty submenu distinct from a plain item.
  if (!n.holds_items()) return out;
  out += "(";
  // The walk does not remember where it has been, so a submenu held in two places is printed
  // twice. It ends because the tree refuses to put an item inside itself or inside something it
  // holds.
  for (std::size_t i = 0; i < n.children().size(); ++i) out += (i ? "," : "") + shape(*n.children()[i]);
  return out + ")";
}
std::string native_shape(const FakeItem& item) {
  std::string out = item.options.text;
  // Decides by the native kind and never asks the tree. A difference from `shape` therefore means
  // that the tree changed without telling the native item, or told it another position.
  if (item.options.kind != shell::MenuItemKind::Menu && item.options.kind != shell::MenuItemKind::Submenu) return out;
  out += "(";
  for (std::size_t i = 0; i < item.children.size(); ++i) out += (i ? "," : "") + native_shape(*item.children[i]);
  return out + ")";
}
// The cast is unchecked and holds for nodes made by `node`, whose native item is a `FakeItem`.
const FakeItem& fake(const MenuNode& n) { return static_cast<const FakeItem&>(n.native()); }

TEST(MenuTree, InsertRemoveAndFindWithNesting) {
  auto menu = node(MenuKind::Menu, "menu");
  auto file = node(MenuKind::Submenu, "file");
  auto recent = node(MenuKind::Submenu, "recent");
  auto a = node(MenuKind::MenuItem, "a");
  auto b = node(MenuKind::Check, "b");
  auto c = node(MenuKind::Predefined, "c");

  // The steps run in order on the same nodes, so each expected shape includes the effect of all
  // the steps before it. A step added in the middle changes the expectations after it.
  struct Step {
    std::string what;
    std::function<Result<void>()> run;
    std::string shape;
  };
  // Nodes are shared, not moved: `a` ends up both in the menu and in `recent`, and `recent` both
  // in `file` and directly in the menu. The last step inserts into `recent` once and must show at
  // both places.
  const std::vector<Step> steps = {
      {"append to an empty menu", [&] { return menu->insert({file, a}, 0); }, "menu(file(),a)"},
      {"nest a submenu", [&] { return file->insert({recent}, 0); }, "menu(file(recent()),a)"},
      {"fill the nested one", [&] { return recent->insert({b, c}, 0); }, "menu(file(recent(b,c)),a)"},
      {"insert in the middle", [&] { return recent->insert({a}, 1); }, "menu(file(recent(b,a,c)),a)"},
      {"prepend", [&] { return menu->insert({c}, 0); }, "menu(c,file(recent(b,a,c)),a)"},
      {"the same submenu twice", [&] { return menu->insert({recent}, 3); }, "menu(c,file(recent(b,a,c)),a,recent(b,a,c))"},
      {"change shows in both places", [&] { return recent->insert({b}, 3); },
       "menu(c,file(recent(b,a,c,b)),a,recent(b,a,c,b))"},
  };
  for (const auto& step : steps) {
    auto done = step.run();
    ASSERT_TRUE(done) << step.what << ": " << done.error();
    EXPECT_EQ(shape(*menu), step.shape) << step.what;
    EXPECT_EQ(native_shape(fake(*menu)), step.shape) << step.what << ": the native items differ";
  }
  // The menu counts itself, and a shared submenu counts in full at each place where it is shown,
  // which makes 14.
  EXPECT_EQ(menu->entries(), 1u + 1 + 1 + 5 + 1 + 5) << "menu, c, file, recent and its 4, a, recent and its 4";
  // The longest path is the menu, `file`, `recent` and an item in it.
  EXPECT_EQ(menu->depth(), 4u);

  EXPECT_EQ(menu->find("b"), b) << "found inside two levels of submenus";
  EXPECT_EQ(menu->find("recent"), recent);
  EXPECT_EQ(menu->find("menu"), nullptr) << "a menu does not find itself";
  EXPECT_EQ(menu->find("zzz"), nullptr);

  // `recent` holds b, a, c, b at this point. Only the first b goes, and the change shows at both
  // places of `recent`.
  EXPECT_TRUE(recent->remove(*b));
  EXPECT_EQ(shape(*menu), "menu(c,file(recent(a,c,b)),a,recent(a,c,b))") << "the first place goes";
  // The menu holds c, `file`, a and `recent`, so index 1 is `file`. Three children are left
  // afterwards, which makes index 3 the first one past the end.
  EXPECT_EQ(menu->remove_at(1), file);
  EXPECT_EQ(menu->remove_at(3), nullptr) << "past the end";
  // `b` can still be found through `recent`, but removal looks only at direct children.
  EXPECT_FALSE(menu->remove(*b)) << "b is not a direct child";
  EXPECT_EQ(shape(*menu), "menu(c,a,recent(a,c,b))");
  EXPECT_EQ(native_shape(fake(*menu)), shape(*menu));
  EXPECT_EQ(menu->entries(), 1u + 1 + 1 + 4);
  EXPECT_EQ(menu->depth(), 3u);
  EXPECT_EQ(file->entries(), 1u + 4) << "the removed submenu keeps its own items";
}

// The first and third cases put the acceptable `item` in front of the one that is refused. An
// insert that added entries while still checking would leave `item` behind, so the whole list has
// to be checked before the first change.
TEST(MenuTree, RefusedInsertsChangeNothing) {
  auto menu = node(MenuKind::Menu, "menu");
  auto other = node(MenuKind::Menu, "other");
  auto outer = node(MenuKind::Submenu, "outer");
  auto inner = node(MenuKind::Submenu, "inner");
  auto item = node(MenuKind::MenuItem, "item");
  ASSERT_TRUE(menu->insert({outer}, 0));
  ASSERT_TRUE(outer->insert({inner}, 0));

  // The columns are the description, the holder, the items, the position and the error. `outer`
  // holds one item, so position 1 would append and position 2 is the first that is refused.
  const std::vector<std::tuple<std::string, std::shared_ptr<MenuNode>, std::vector<std::shared_ptr<MenuNode>>,
                               std::size_t, std::string>>
      cases = {
          {"a menu in a menu", menu, {item, other}, 0, "a menu cannot be put inside another menu (use a submenu): `other`"},
          {"into itself", outer, {outer}, 0, "an item cannot be put inside itself: `outer`"},
          {"into its own child", inner, {item, outer}, 0, "an item cannot be put inside itself: `outer` holds `inner`"},
          {"past the end", outer, {item}, 2, "position 2 is past the end of the menu's 1 items"},
          {"into an item", item, {inner}, 0, "a MenuItem holds no items"},
      };
  for (const auto& [what, holder, items, position, error] : cases) {
    auto done = holder->insert(items, position);
    ASSERT_FALSE(done) << what;
    EXPECT_EQ(done.error(), error) << what;
    EXPECT_EQ(shape(*menu), "menu(outer(inner()))") << what;
    // The native side is compared as well, because a refused insert must not have reached it
    // either.
    EXPECT_EQ(native_shape(fake(*menu)), "menu(outer(inner()))") << what;
  }
}

TEST(MenuTree, NestingIsLimitedHoweverItIsBuilt) {
  // Bottom up: each new submenu takes the chain so far.
  auto chain = node(MenuKind::Submenu, "s1");
  std::size_t refused_at = 0;
  // At each level the new submenu is put on top of a chain of one level less, so level 17 is the
  // first to be refused. The loop runs a little past the limit; if no check stopped it,
  // `refused_at` would stay 0 and the comparison after the loop would fail.
  for (std::size_t level = 2; level <= kMaxMenuDepth + 3 && !refused_at; ++level) {
    auto next = node(MenuKind::Submenu, "s" + std::to_string(level));
    auto done = next->insert({chain}, 0);
    if (!done) {
      EXPECT_EQ(done.error(), "menus nested deeper than 16 levels");
      refused_at = level;
    }
    chain = next;
  }
  EXPECT_EQ(refused_at, kMaxMenuDepth + 1);

  // Top down: an item added at the bottom of a full-depth menu.
  auto menu = node(MenuKind::Menu, "menu");
  auto bottom = menu;
  // The menu is level 1 and the loop adds the submenus of levels 2 to 15. An item put into
  // `bottom` is therefore at level 16, the last one allowed.
  for (std::size_t level = 2; level < kMaxMenuDepth; ++level) {
    auto next = node(MenuKind::Submenu, "t" + std::to_string(level));
    ASSERT_TRUE(bottom->insert({next}, 0)) << level;
    bottom = next;
  }
  EXPECT_TRUE(bottom->insert({node(MenuKind::MenuItem, "leaf")}, 0)) << "exactly at the limit";
  auto one_more = node(MenuKind::Submenu, "one-more");
  EXPECT_TRUE(bottom->insert({one_more}, 0)) << "an empty submenu at the last level";
  // Taken alone, `one_more` with an item in it has only two levels. The refusal shows that an
  // insert also counts the levels above the holder, up to the topmost menu.
  auto too_deep = one_more->insert({node(MenuKind::MenuItem, "leaf")}, 0);
  ASSERT_FALSE(too_deep) << "an item in it would make 17 levels";
  EXPECT_EQ(too_deep.error(), "menus nested deeper than 16 levels");
  EXPECT_EQ(menu->depth(), kMaxMenuDepth);
}

TEST(MenuTree, EntriesAreLimitedCountingSharedSubmenusOnceForEachPlace) {
  // A submenu shown twice at each of several levels doubles what the
  // menu shows per level: the limit catches it before it explodes.
  auto menu = node(MenuKind::Menu, "menu");
  auto level = node(MenuKind::Submenu, "l0");
  std::vector<std::shared_ptr<MenuNode>> leaves;
  for (int i = 0; i < 30; ++i) leaves.push_back(node(MenuKind::MenuItem, "leaf"));
  ASSERT_TRUE(level->insert(leaves, 0));
  std::string error;
  // The first submenu has 31 entries, itself and 30 leaves. Each further one counts 1 plus twice
  // the one before: 63, 127, 255, 511, 1023, 2047, 4095. The next would have 8191, so the insert
  // into `l8` is refused and the loop ends.
  for (int i = 1; i < 12 && error.empty(); ++i) {
    auto next = node(MenuKind::Submenu, "l" + std::to_string(i));
    auto done = next->insert({level, level}, 0);
    if (!done) error = done.error();
    // This also runs after the refusal, so `level` ends as the submenu whose insert failed, still
    // empty.
    level = next;
  }
  EXPECT_EQ(error, "a menu would show more than 4096 items");
  EXPECT_LE(level->entries(), kMaxMenuEntries);

  // Growing a submenu that a menu shows in many places counts each place.
  auto shared = node(MenuKind::Submenu, "shared");
  // One pointer repeated 1000 times, so a single submenu has 1000 places in the menu. Each item
  // added to it costs the menu 1000 entries, although the submenu itself stays small.
  std::vector<std::shared_ptr<MenuNode>> places(1000, shared);
  ASSERT_TRUE(menu->insert(places, 0));
  EXPECT_EQ(menu->entries(), 1u + 1000);
  EXPECT_TRUE(shared->insert({node(MenuKind::MenuItem, "x")}, 0));
  EXPECT_EQ(menu->entries(), 1u + 2000) << "one more entry in each of 1000 places";
  // Each place now counts `shared` and its three items, so 1000 places give 4000 entries, and the
  // menu itself makes 4001.
  EXPECT_TRUE(shared->insert({node(MenuKind::MenuItem, "y"), node(MenuKind::MenuItem, "z")}, 0));
  EXPECT_EQ(menu->entries(), 1u + 4000);
  auto refused = shared->insert({node(MenuKind::MenuItem, "w")}, 0);
  ASSERT_FALSE(refused) << "4001 + 1000 would pass the limit";
  EXPECT_EQ(refused.error(), "a menu would show more than 4096 items");
  // The refused item is in neither count: the submenu keeps three items and the menu its earlier
  // total.
  EXPECT_EQ(shared->children().size(), 3u);
  EXPECT_EQ(menu->entries(), 1u + 4000);
}

TEST(MenuTree, AHolderThatGoesLeavesItsChildrenWhole) {
  auto item = node(MenuKind::MenuItem, "item");
  auto keep = node(MenuKind::Submenu, "keep");
  ASSERT_TRUE(keep->insert({item}, 0));
  {
    // The last pointer to `gone` is dropped at the end of the block. It holds `item` twice, so
    // this also covers a holder with more than one place for the same child.
    auto gone = node(MenuKind::Submenu, "gone");
    ASSERT_TRUE(gone->insert({item, item}, 0));
  }
  // The item's record of its holders lost `gone`: growing it is checked
  // against `keep` only, and succeeds.
  auto sub = node(MenuKind::Submenu, "sub");
  ASSERT_TRUE(keep->insert({sub}, 1));
  ASSERT_TRUE(sub->insert({node(MenuKind::MenuItem, "x")}, 0));
  // The four entries are `keep`, `item`, `sub` and the item inside `sub`.
  EXPECT_EQ(keep->entries(), 4u);
  EXPECT_EQ(shape(*keep), "keep(item,sub(x))");
}

// --- The command set -------------------------------------------------------------

struct Evaluated {
  std::string label;
  // The document that the script is bound to. The channel test compares it with the document set
  // by `call`.
  std::optional<shell::DocumentId> document;
  std::string script;
};

// Records only popups that were shown; a request for an unknown window is answered with an error
// and leaves no entry.
struct Popup {
  std::string window;
  // Kept as the pointer that was passed, so a test can compare its address with the native item of
  // the menu it asked for.
  std::shared_ptr<shell::MenuItem> menu;
  std::optional<shell::MenuPosition> at;
};

// The command set over fake native items, windows that record what they
// were asked to show, and a channel hub whose scripts are recorded.
struct Fixture {
  // First, so it is destroyed last: items the other members hold end their
  // channels as they go, and the hub records those end messages here.
  std::vector<Evaluated> scripts;
  // Shared with the command set, so a test can count the open handles or close one as a page
  // would.
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::shared_ptr<bridge::ChannelHub> hub =
      std::make_shared<bridge::ChannelHub>(std::make_shared<bridge::ChannelDataQueue>());
  // Items in the order they were made. The list also keeps them alive, so references from
  // `native_of` stay valid after the tree has let an item go.
  std::vector<std::shared_ptr<FakeItem>> made;
  std::vector<Popup> popups;
  // The menu that each window shows, by window label. It stays empty until a menu bar is set,
  // which the test of commands without effect relies on.
  std::map<std::string, std::shared_ptr<shell::MenuItem>> bars;
  int quits = 0;
  // Counted before the bytes are examined, so failed decodings are included.
  int decodes = 0;
  // Background and main-thread tasks run at once, unless a test holds them
  // here to run them itself.
  bool hold = false;
  // Each queue is run from its front, in the order the tasks were added. Reading an icon passes
  // through both: first a task here, then one on `main_thread`.
  std::deque<std::function<void()>> background;
  std::deque<std::function<void()>> main_thread;
  // Declared last and so destroyed first, while the members that its services refer to still
  // exist.
  CommandHandler handler;

  // The services capture `this`, so a fixture must stay where it was built. A copy or a moved one
  // would go on recording into the old object.
  Fixture() {
    hub->set_sink([this](const std::string& label, std::optional<shell::DocumentId> document, std::string script) {
      scripts.push_back({label, document, std::move(script)});
    });
    MenuServices services;
    services.resources = resources;
    services.channels = hub;
    // The item is returned and also kept in `made`, so the tree and the test look at the same
    // object.
    services.create_item = [this](shell::MenuItemOptions options) {
      made.push_back(std::make_shared<FakeItem>(std::move(options)));
      return made.back();
    };
    services.popup = [this](const std::string& window, const std::shared_ptr<shell::MenuItem>& menu,
                            std::optional<shell::MenuPosition> at) -> Result<void> {
      // Only the window `main` can show popups here, while a menu bar can also go to `second`. Any
      // other label gives the error that the tests expect to come through unchanged.
      if (window != "main") return Error{"window not found: " + window};
      popups.push_back({window, menu, at});
      return {};
    };
    services.set_window_menu = [this](const std::string& window, std::shared_ptr<shell::MenuItem> menu)
        -> Result<std::shared_ptr<shell::MenuItem>> {
      if (window != "main" && window != "second") return Error{"window not found: " + window};
      // The old menu is read before it is overwritten. For a window without one the lookup adds a
      // null entry, so the answer is null.
      auto previous = bars[window];
      bars[window] = std::move(menu);
      return previous;
    };
    services.decode = [this](std::span<const unsigned char> bytes, std::uint64_t) -> Result<shell::RgbaImage> {
      ++decodes;
      // Any four bytes count as an image of one RGBA pixel, and any other length fails. That is
      // why `{1, 2, 3, 4}` is a good icon in these tests and `{1, 2}` a bad one.
      if (bytes.size() != 4) return Error{"not an image"};
      return shell::RgbaImage{1, 1, {bytes.begin(), bytes.end()}};
    };
    services.run_in_background = [this](std::function<void()> task) {
      // Without `hold` the task finishes before this returns, so even a command that decodes an
      // icon has answered by the time the handler returns. `call` depends on that.
      if (!hold) return task();
      background.push_back(std::move(task));
    };
    services.run_on_main = [this](std::function<void()> task) {
      if (!hold) return task();
      main_thread.push_back(std::move(task));
    };
    services.quit = [this] { ++quits; };
    services.app_name = "Halvo Connect";
    // The services are moved into the handler, so one that is set after this line would not reach
    // it.
    handler = menu_command_handler(std::move(services));
  }

  // Sends a call whose reply, whenever it comes, is added to `replies`
  // under `name`.
  void send(const std::string& command, const json& body, const std::string& name,
            std::vector<std::pair<std::string, InvokeResponse>>& replies) {
    auto request = std::make_shared<InvokeRequest>();
    request->cmd = "plugin:menu|" + command;
    request->body = body;
    request->webview_label = "main";
    request->window_label = "main";
    // The reply may come after this function has returned. The name is therefore copied into the
    // responder, while `replies` is held by reference and must outlive any held task.
    Invoke invoke{request, command, Responder([&replies, name](InvokeResponse r) { replies.emplace_back(name, r); }), {}};
    EXPECT_TRUE(handler(invoke)) << command;
  }
  static void run_first(std::deque<std::function<void()>>& tasks) {
    ASSERT_FALSE(tasks.empty());
    // The task is taken off the queue before it runs, because it may lead to new tasks on the same
    // queues, as when the next waiting call starts.
    auto task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }

  InvokeResponse call(const std::string& command, const json& body) {
    auto request = std::make_shared<InvokeRequest>();
    request->cmd = "plugin:menu|" + command;
    request->body = body;
    request->webview_label = "main";
    request->window_label = "main";
    // The document that channel messages of items made by this call must be bound to.
    request->document = 2;
    // This answer remains when the handler does not respond. The responder writes to a local
    // variable, so `call` is only for commands that answer before the handler returns; held ones
    // go through `send`.
    InvokeResponse out = InvokeResponse::error("no answer");
    Invoke invoke{request, command, Responder([&](InvokeResponse r) { out = std::move(r); }), {}};
    EXPECT_TRUE(handler(invoke)) << command;
    return out;
  }
  json value(const std::string& command, const json& body) {
    auto reply = call(command, body);
    // A mismatch prints the reply's own text, which names the reason when the command was refused.
    EXPECT_EQ(reply.kind, InvokeResponse::Kind::OkJson) << command << " " << body.dump() << ": " << reply.data;
    return json::parse(reply.data);
  }
  // [rid, id] of a new item.
  json make(const std::string& kind, const json& options) { return value("new", {{"kind", kind}, {"options", options}}); }
  // Adds the two members that name the target of a command. The stated kind matters: a command for
  // a submenu's rid with the kind `Menu` is refused.
  json on(const json& item, const std::string& kind, json args = json::object()) {
    args["rid"] = item[0];
    args["kind"] = kind;
    return args;
  }
  FakeItem& native_of(const json& item) {
    // Goes from the handle back to the recorder, through the resource and its node. The handle
    // must still be open, since a closed one gives no resource to follow.
    auto resource = resources->get<MenuResource>(item[0].get<ResourceId>());
    EXPECT_TRUE(resource);
    return static_cast<FakeItem&>(resource->node()->native());
  }
};

InvokeResponse error(const std::string& text) { return InvokeResponse::error(text); }

TEST(MenuCommands, NewMakesNestedItemsAndAnswersRidAndId) {
  Fixture f;
  // nlohmann turns a braced list into an object when all its elements are pairs that start with a
  // string, and into an array otherwise. So the options become objects, while the list of entries
  // and the four icon bytes become arrays.
  auto menu = f.make("Menu", {{"id", "root"},
                              {"items",
                               {{{"id", "open"}, {"text", "&Open"}, {"accelerator", "CmdOrCtrl+O"}},
                                {{"text", "More"}, {"items", {{{"id", "check"}, {"text", "C"}, {"checked", true}}}}},
                                {{"item", "Separator"}},
                                {{"item", {{"About", {{"version", "1.2"}, {"authors", {"Ada"}}}}}}},
                                {{"id", "pic"}, {"text", "Pic"}, {"icon", {1, 2, 3, 4}}}}}});
  EXPECT_EQ(menu[1], "root");
  EXPECT_TRUE(menu[0].is_number_unsigned());

  // Each entry is the rid, the id and the kind of a direct child, in menu order.
  auto items = f.value("items", f.on(menu, "Menu"));
  ASSERT_EQ(items.size(), 5u);
  const std::vector<std::string> kinds = {"MenuItem", "Submenu", "Predefined", "Predefined", "Icon"};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(items[i][2], kinds[i]) << i;
  EXPECT_EQ(items[0][1], "open");
  EXPECT_NE(items[1][1], items[2][1]) << "generated ids differ";
  EXPECT_EQ(f.value("items", f.on(menu, "Menu")), items) << "the same rids again";

  // The root is the last item made, because the entries inside a menu are made before the menu
  // itself.
  auto& root = static_cast<FakeItem&>(*f.made.back());
  EXPECT_EQ(root.options.kind, shell::MenuItemKind::Menu);
  ASSERT_EQ(root.children.size(), 5u) << "the native menu holds the native items";
  EXPECT_EQ(root.children[0]->options.text, "&Open");
  EXPECT_EQ(shell::accelerator_text(*root.children[0]->options.accelerator), "Ctrl+O");
  EXPECT_TRUE(root.children[1]->children[0]->options.checked);
  EXPECT_EQ(root.children[3]->options.predefined, shell::PredefinedMenuItem::About);
  EXPECT_EQ(root.children[3]->options.about.name, "Halvo Connect") << "the program's name by default";
  EXPECT_EQ(root.children[3]->options.about.authors, std::vector<std::string>{"Ada"});
  EXPECT_EQ(f.value("text", f.on(items[3], "Predefined")), "About Halvo Connect");
  EXPECT_EQ(f.value("text", f.on(items[2], "Predefined")), "");
  ASSERT_TRUE(root.children[4]->options.icon);
  EXPECT_EQ(root.children[4]->options.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // The item is inside the submenu, so `get` searches all levels, while `items` lists only the
  // first. An id that is not found answers null and is no error.
  auto check = f.value("get", f.on(menu, "Menu", {{"id", "check"}}));
  EXPECT_EQ(check[1], "check");
  EXPECT_EQ(check[2], "Check");
  EXPECT_EQ(f.value("is_checked", f.on(check, "Check")), true);
  EXPECT_EQ(f.value("get", f.on(menu, "Menu", {{"id", "nothing"}})), nullptr);
}

TEST(MenuCommands, OptionsAreCheckedBeforeAnythingIsMade) {
  // The name in backticks is the path to the bad value, so `options.items[1]` is the second entry.
  // An unknown rid in an entry is reported without such a path, while an unknown rid given as an
  // icon has one.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"options", json::object()}}, "invalid args `kind` for command `new`: command new missing required key kind"},
      {{{"kind", 5}}, "invalid args `kind` for command `new`: invalid type: integer `5`, expected a borrowed string"},
      {{{"kind", "Gadget"}},
       "invalid args `kind` for command `new`: unknown variant `Gadget`, expected one of `Menu`, `Submenu`, "
       "`MenuItem`, `Check`, `Icon`, `Predefined`"},
      {{{"kind", "Menu"}, {"options", "x"}},
       "invalid args `options` for command `new`: invalid type: string \"x\", expected a map"},
      {{{"kind", "MenuItem"}, {"options", json::object()}}, "invalid args `options` for command `new`: missing field `text`"},
      {{{"kind", "MenuItem"}, {"options", {{"text", 1}}}},
       "invalid args `options.text` for command `new`: invalid type: integer `1`, expected a string"},
      {{{"kind", "MenuItem"}, {"options", {{"text", "t"}, {"id", false}}}},
       "invalid args `options.id` for command `new`: invalid type: boolean `false`, expected a string"},
      {{{"kind", "MenuItem"}, {"options", {{"text", "t"}, {"enabled", "no"}}}},
       "invalid args `options.enabled` for command `new`: invalid type: string \"no\", expected a boolean"},
      {{{"kind", "Check"}, {"options", {{"text", "t"}, {"checked", 1}}}},
       "invalid args `options.checked` for command `new`: invalid type: integer `1`, expected a boolean"},
      {{{"kind", "MenuItem"}, {"options", {{"text", "t"}, {"accelerator", "Ctrl+"}}}},
       "invalid args `options.accelerator` for command `new`: invalid accelerator `Ctrl+`: no key after the last `+`"},
      {{{"kind", "MenuItem"}, {"options", {{"text", "t"}, {"accelerator", 7}}}},
       "invalid args `options.accelerator` for command `new`: invalid type: integer `7`, expected a string or null"},
      {{{"kind", "MenuItem"}, {"options", {{"text", "t"}, {"handler", "channel"}}}},
       "invalid args `options.handler` for command `new`: invalid channel string"},
      {{{"kind", "Predefined"}, {"options", json::object()}}, "invalid args `options` for command `new`: missing field `item`"},
      {{{"kind", "Predefined"}, {"options", {{"item", {{"Quit", 1}}}}}},
       "invalid args `options.item` for command `new`: invalid type: map, expected a predefined item's name or "
       "{\"About\": metadata}"},
      {{{"kind", "Predefined"}, {"options", {{"item", {{"About", {{"authors", "Ada"}}}}}}}},
       "invalid args `options.item.About.authors` for command `new`: invalid type: string \"Ada\", expected a "
       "sequence of strings"},
      {{{"kind", "Icon"}, {"options", {{"text", "t"}, {"icon", {1, 2, 300}}}}},
       "invalid args `options.icon` for command `new`: invalid type: integer `300`, expected u8"},
      {{{"kind", "Icon"}, {"options", {{"text", "t"}, {"icon", {1, 2}}}}},
       "invalid args `options.icon` for command `new`: failed to decode image: not an image"},
      {{{"kind", "Icon"}, {"options", {{"text", "t"}, {"icon", 99}}}},
       "invalid args `options.icon` for command `new`: resource id 99 is unknown or already closed"},
      {{{"kind", "Icon"}, {"options", {{"text", "t"}, {"icon", "/no/such/icon.png"}}}},
       "invalid args `options.icon` for command `new`: failed to read image file `/no/such/icon.png`: No such file "
       "or directory"},
      {{{"kind", "Submenu"}, {"options", {{"text", "t"}, {"items", "all"}}}},
       "invalid args `options.items` for command `new`: invalid type: string \"all\", expected a sequence"},
      {{{"kind", "Submenu"}, {"options", {{"text", "t"}, {"items", {{{"text", "ok"}}, {{"id", "x"}}}}}}},
       "invalid args `options.items[1]` for command `new`: missing field `text`"},
      {{{"kind", "Menu"}, {"options", {{"items", {{1}}}}}},
       "invalid args `options.items[0]` for command `new`: invalid type: sequence, expected [rid, kind]"},
      {{{"kind", "Menu"}, {"options", {{"items", {{99, "MenuItem"}}}}}}, "resource id 99 is unknown or already closed"},
      {{{"kind", "Menu"}, {"options", {{"items", {{{"items", json::array()}, {"text", "s"}, {"handler", 3}}}}}}},
       "invalid args `options.items[0].handler` for command `new`: invalid channel string"},
  };
  for (const auto& [body, message] : cases) {
    // A new fixture for each case lets the resource count start at zero. Some bodies fail only at
    // a later part, such as the second entry after a good first one, and must leave no handle
    // behind.
    Fixture f;
    EXPECT_EQ(f.call("new", body), error(message)) << body.dump();
    EXPECT_EQ(f.resources->size(), 0u) << body.dump() << ": nothing was kept";
  }
}

TEST(MenuCommands, NestingInOptionsIsLimited) {
  Fixture f;
  json options = {{"text", "leaf"}};
  // Wraps the leaf in 40 submenus. Together with the menu around them the options describe 42
  // items, well past the limit.
  for (int i = 0; i < 40; ++i) options = {{"text", "level"}, {"items", {options}}};
  auto reply = f.call("new", {{"kind", "Menu"}, {"options", {{"items", {options}}}}});
  std::string where = "options";
  // The menu is level 1 and each step goes one level down, so 16 steps lead to the first item that
  // is too deep.
  for (std::size_t i = 0; i < kMaxMenuDepth; ++i) where += ".items[0]";  // the item at level 17
  EXPECT_EQ(reply, error("invalid args `" + where + "` for command `new`: menus nested deeper than 16 levels"))
      << reply.data;
  EXPECT_LE(f.made.size(), kMaxMenuDepth) << "making stopped at the limit";
}

TEST(MenuCommands, TreeCommandsAnswerItemsAndErrors) {
  Fixture f;
  auto sub = f.make("Submenu", {{"id", "sub"}, {"text", "Sub"}});
  auto a = f.make("MenuItem", {{"id", "a"}, {"text", "A"}});
  auto b = f.make("Check", {{"id", "b"}, {"text", "B"}});
  // Names an existing item by its rid and kind. In `items` an object with options can stand in the
  // same place and makes a new item instead.
  auto item_arg = [](const json& item, const std::string& kind) { return json::array({item[0], kind}); };
  // Reads the order back through the command itself, as a page would. The native order is compared
  // separately at the end.
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& item : f.value("items", f.on(sub, "Submenu"))) out.push_back(item[1]);
    return out;
  };

  // Appending gives a, b. Prepending the new item gives n, a, b, and inserting `a` at position 2
  // gives n, a, a, b. The same item may stand in a submenu twice.
  EXPECT_EQ(f.call("append", f.on(sub, "Submenu", {{"items", {item_arg(a, "MenuItem"), item_arg(b, "Check")}}})),
            InvokeResponse::ok(nullptr));
  EXPECT_EQ(f.call("prepend", f.on(sub, "Submenu", {{"items", {{{"id", "n"}, {"text", "N"}}}}})),
            InvokeResponse::ok(nullptr));
  EXPECT_EQ(f.call("insert", f.on(sub, "Submenu", {{"items", {item_arg(a, "MenuItem")}}, {"position", 2}})),
            InvokeResponse::ok(nullptr));
  EXPECT_EQ(ids(), (std::vector<std::string>{"n", "a", "a", "b"}));

  // No case may change the submenu, which is checked after the loop. The position rules differ:
  // inserting at 9 is an error, while `remove_at` with 4, one past the last of four items, answers
  // null. The position -1 is refused even though there is nothing to insert.
  const std::vector<std::tuple<std::string, json, InvokeResponse>> cases = {
      {"insert", f.on(sub, "Submenu", {{"items", {item_arg(a, "MenuItem")}}, {"position", 9}}),
       error("position 9 is past the end of the menu's 4 items")},
      {"insert", f.on(sub, "Submenu", {{"items", json::array()}, {"position", -1}}),
       error("invalid args `position` for command `insert`: invalid value: integer `-1`, expected u32")},
      {"append", f.on(sub, "Submenu", {{"items", {item_arg(sub, "Submenu")}}}),
       error("an item cannot be put inside itself: `sub`")},
      {"append", f.on(sub, "Submenu", {{"items", {item_arg(a, "Check")}}}),
       error("resource id " + a[0].dump() + " is a MenuItem, not a Check")},
      {"append", f.on(sub, "Submenu"), error("invalid args `items` for command `append`: command append missing required key items")},
      {"append", f.on(a, "MenuItem", {{"items", json::array()}}), error("the command `append` does not apply to a MenuItem")},
      {"remove", f.on(sub, "Submenu", {{"item", item_arg(sub, "Submenu")}}), error("`sub` is not in the Submenu `sub`")},
      {"remove", f.on(sub, "Submenu", {{"item", "a"}}),
       error("invalid args `item` for command `remove`: invalid type: string \"a\", expected [rid, kind]")},
      {"remove_at", f.on(sub, "Submenu", {{"position", 4}}), InvokeResponse::ok(nullptr)},
      {"get", f.on(sub, "Submenu", {{"id", 4}}),
       error("invalid args `id` for command `get`: invalid type: integer `4`, expected a borrowed string")},
      {"text", {{"rid", sub[0]}, {"kind", "Menu"}}, error("resource id " + sub[0].dump() + " is a Submenu, not a Menu")},
      {"text", {{"rid", sub[0]}, {"kind", "Thing"}},
       error("invalid args `kind` for command `text`: unknown variant `Thing`, expected one of `Menu`, `Submenu`, "
             "`MenuItem`, `Check`, `Icon`, `Predefined`")},
      {"text", {{"rid", sub[0]}}, error("invalid args `kind` for command `text`: command text missing required key kind")},
      {"text", {{"rid", 999}, {"kind", "Submenu"}}, error("resource id 999 is unknown or already closed")},
      {"is_checked", f.on(a, "MenuItem"), error("the command `is_checked` does not apply to a MenuItem")},
      {"set_accelerator", f.on(sub, "Submenu", {{"value", nullptr}}),
       error("the command `set_accelerator` does not apply to a Submenu")},
      {"set_icon", f.on(a, "MenuItem", {{"icon", nullptr}}), error("the command `set_icon` does not apply to a MenuItem")},
      {"set_as_window_menu", f.on(sub, "Submenu"), error("the command `set_as_window_menu` does not apply to a Submenu")},
      {"set_checked", f.on(b, "Check", {{"value", 1}}),
       error("invalid args `value` for command `set_checked`: invalid type: integer `1`, expected a boolean")},
      {"set_text", f.on(a, "MenuItem", {{"value", nullptr}}),
       error("invalid args `value` for command `set_text`: invalid type: null, expected a borrowed string")},
  };
  for (const auto& [command, body, reply] : cases) EXPECT_EQ(f.call(command, body), reply) << command << " " << body.dump();
  EXPECT_EQ(ids(), (std::vector<std::string>{"n", "a", "a", "b"})) << "no failed call changed the submenu";

  // Removing `a` takes the first of its two places and leaves n, a, b. Removing at position 0 then
  // takes n and answers its rid, id and kind.
  EXPECT_EQ(f.call("remove", f.on(sub, "Submenu", {{"item", item_arg(a, "MenuItem")}})), InvokeResponse::ok(nullptr));
  auto removed = f.value("remove_at", f.on(sub, "Submenu", {{"position", 0}}));
  EXPECT_EQ(removed[1], "n");
  EXPECT_EQ(removed[2], "MenuItem");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b"}));
  auto& native = f.native_of(sub);
  ASSERT_EQ(native.children.size(), 2u);
  EXPECT_EQ(native.children[0]->options.text, "A");
  EXPECT_EQ(native.children[1]->options.text, "B");

  // The removed item is the page's through its new rid.
  EXPECT_EQ(f.value("text", f.on(removed, "MenuItem")), "N");
}

TEST(MenuCommands, PropertiesReachTheNativeItem) {
  Fixture f;
  auto b = f.make("Check", {{"text", "B"}});
  auto& native = f.native_of(b);
  // The rows run in order on one item, so the last row clears the accelerator that the row before
  // it set. The functions look at the native item after the call, not at the reply.
  const std::vector<std::tuple<std::string, json, std::function<bool()>>> cases = {
      {"set_text", "Bee", [&] { return native.options.text == "Bee"; }},
      {"set_enabled", false, [&] { return !native.options.enabled; }},
      {"set_checked", true, [&] { return native.options.checked; }},
      {"set_accelerator", "Alt+Shift+B",
       [&] { return native.options.accelerator && shell::accelerator_text(*native.options.accelerator) == "Alt+Shift+B"; }},
      {"set_accelerator", nullptr, [&] { return !native.options.accelerator; }},
  };
  for (const auto& [command, value, reached] : cases) {
    EXPECT_EQ(f.call(command, f.on(b, "Check", {{"value", value}})), InvokeResponse::ok(nullptr)) << command;
    EXPECT_TRUE(reached()) << command << " " << value.dump();
  }
  EXPECT_EQ(f.value("text", f.on(b, "Check")), "Bee");
  EXPECT_EQ(f.value("is_enabled", f.on(b, "Check")), false);
  native.choose();  // the user takes the mark away
  EXPECT_EQ(f.value("is_checked", f.on(b, "Check")), false) << "the native item's mark is the answer";

  auto icon = f.make("Icon", {{"text", "I"}});
  // An image of one pixel stored as a resource, so that `set_icon` is given a rid here instead of
  // bytes or a path.
  auto image = add_image(*f.resources, {1, 1, {9, 8, 7, 6}});
  ASSERT_TRUE(image);
  EXPECT_EQ(f.call("set_icon", f.on(icon, "Icon", {{"icon", *image}})), InvokeResponse::ok(nullptr));
  ASSERT_TRUE(f.native_of(icon).options.icon);
  EXPECT_EQ(f.native_of(icon).options.icon->rgba, (std::vector<std::uint8_t>{9, 8, 7, 6}));
  // With `native` true the string is a name and nothing is read. Without it, as with `pixels`
  // below, it is a file path, and reading that file fails.
  EXPECT_EQ(f.call("set_icon", f.on(icon, "Icon", {{"icon", "Add"}, {"native", true}})), InvokeResponse::ok(nullptr));
  EXPECT_TRUE(f.native_of(icon).options.icon) << "a named icon shows nothing here and keeps the image";
  EXPECT_EQ(f.call("set_icon", f.on(icon, "Icon", {{"icon", nullptr}})), InvokeResponse::ok(nullptr));
  EXPECT_FALSE(f.native_of(icon).options.icon);
  EXPECT_EQ(f.call("set_icon", f.on(icon, "Icon", {{"icon", "pixels"}})), error(
      "invalid args `icon` for command `set_icon`: failed to read image file `pixels`: No such file or directory"));
}

// Icons given as bytes or files are decoded in the background, never in
// the call; the set's later calls wait for it, so replies come in the order
// of the calls and each call sees what the ones before it made.
TEST(MenuCommands, IconsAreDecodedInTheBackgroundAndLaterCallsWaitTheirTurn) {
  Fixture f;
  f.hold = true;
  std::vector<std::pair<std::string, InvokeResponse>> replies;
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& [name, reply] : replies) out.push_back(name);
    return out;
  };
  // The icon belongs to an entry inside the menu, so this also checks that nested icons are found
  // and read before anything is made.
  f.send("new", {{"kind", "Menu"}, {"options", {{"id", "menu"}, {"items", {{{"id", "pic"}, {"text", "P"}, {"icon", {1, 2, 3, 4}}}}}}}},
         "with icon", replies);
  f.send("new", {{"kind", "MenuItem"}, {"options", {{"id", "plain"}, {"text", "T"}}}}, "plain", replies);
  f.send("new", {{"kind", "Icon"}, {"options", {{"id", "bad"}, {"text", "B"}, {"icon", {1, 2}}}}}, "bad icon", replies);
  EXPECT_TRUE(replies.empty()) << "no call answered before the icon was decoded";
  EXPECT_EQ(f.decodes, 0) << "nothing decoded in the call";
  EXPECT_TRUE(f.made.empty()) << "nothing made before the icon was decoded";
  ASSERT_EQ(f.background.size(), 1u) << "only the first call's icons are being read";

  // A call with icons takes two steps, decoding in the background and then making the items on the
  // main thread. The next waiting call starts only after the second step.
  Fixture::run_first(f.background);
  EXPECT_EQ(f.decodes, 1);
  EXPECT_TRUE(replies.empty()) << "the items are made on the main thread";
  Fixture::run_first(f.main_thread);
  EXPECT_EQ(names(), (std::vector<std::string>{"with icon", "plain"})) << "the call without icons ran next";
  // The items so far are the icon entry, the menu that holds it and the plain item, in that order.
  ASSERT_EQ(f.made.size(), 3u);
  EXPECT_EQ(f.made[0]->options.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(f.made[2]->options.text, "T");
  ASSERT_EQ(f.background.size(), 1u) << "the third call's icon is being read now";

  // A call whose icon is bad goes through the same two steps, so its error is answered in its
  // turn.
  Fixture::run_first(f.background);
  Fixture::run_first(f.main_thread);
  EXPECT_EQ(names(), (std::vector<std::string>{"with icon", "plain", "bad icon"}));
  EXPECT_EQ(replies[2].second,
            error("invalid args `options.icon` for command `new`: failed to decode image: not an image"));
  EXPECT_EQ(f.made.size(), 3u) << "the refused call made nothing";
  EXPECT_TRUE(f.background.empty() && f.main_thread.empty());

  // Calls without icons to read run at once again.
  f.send("new", {{"kind", "MenuItem"}, {"options", {{"text", "now"}}}}, "at once", replies);
  // `hold` is still set and neither queue is run here, so an answer at this point shows that the
  // call passed through neither.
  EXPECT_EQ(replies.size(), 4u);
  // A named native icon is no file: set_icon with it reads nothing.
  auto icon = f.make("Icon", {{"text", "I"}});
  f.send("set_icon", f.on(icon, "Icon", {{"icon", "Add"}, {"native", true}}), "named", replies);
  EXPECT_EQ(replies.back(), (std::pair<std::string, InvokeResponse>{"named", InvokeResponse::ok(nullptr)}));
  EXPECT_TRUE(f.background.empty());
}

TEST(MenuCommands, ChoosingAnItemSendsItsIdThroughItsChannel) {
  Fixture f;
  // The number after `__CHANNEL__:` is the callback that the messages go to, here 7 for the first
  // item and 8 for Quit.
  auto menu = f.make("Menu", {{"items",
                               {{{"id", "save"}, {"text", "Save"}, {"handler", "__CHANNEL__:7"}},
                                {{"id", "quiet"}, {"text", "No handler"}},
                                {{"item", "Quit"}, {"handler", "__CHANNEL__:8"}}}}});
  auto& root = f.native_of(menu);
  ASSERT_EQ(root.children.size(), 3u);
  root.children[0]->choose();
  root.children[1]->choose();
  root.children[0]->choose();
  EXPECT_EQ(f.quits, 0);
  root.children[2]->choose();
  EXPECT_EQ(f.quits, 1) << "Quit ends the program";
  // Four choices send three messages: the item without a handler sends nothing, and Quit sends its
  // message as well as ending the program.
  ASSERT_EQ(f.scripts.size(), 3u);
  // The index counts the messages of one channel, so choosing the first item twice gives 0 and
  // then 1. The last text stops inside the id because the options gave Quit none, and the rest is
  // generated.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {7, "{ message: \"save\", index: 0 }"}, {7, "{ message: \"save\", index: 1 }"},
      {8, "{ message: \"menu-item-" }};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(f.scripts[i].label, "main");
    EXPECT_EQ(f.scripts[i].document, shell::DocumentId{2}) << "bound to the calling document";
    EXPECT_NE(f.scripts[i].script.find("runCallback(" + std::to_string(expected[i].first) + ", " + expected[i].second),
              std::string::npos)
        << f.scripts[i].script;
  }
}

TEST(MenuCommands, PopupsGoToTheNamedOrCallingWindow) {
  Fixture f;
  auto menu = f.make("Menu", {{"items", {{{"text", "x"}}}}});
  // A null window and a missing one both mean the calling window, and the same holds for no
  // position. The third column matters only for cases that succeed. Positions are logical or
  // physical, and naming both at once is refused.
  const std::vector<std::tuple<json, InvokeResponse, std::optional<shell::MenuPosition>>> cases = {
      {{{"window", nullptr}, {"at", nullptr}}, InvokeResponse::ok(nullptr), std::nullopt},
      {json::object(), InvokeResponse::ok(nullptr), std::nullopt},
      {{{"window", "main"}, {"at", {{"Logical", {{"x", 10}, {"y", 20.5}}}}}}, InvokeResponse::ok(nullptr),
       shell::MenuPosition{10, 20.5, false}},
      {{{"at", {{"Physical", {{"x", -3}, {"y", 4}}}}}}, InvokeResponse::ok(nullptr), shell::MenuPosition{-3, 4, true}},
      {{{"window", "other"}}, error("window not found: other"), std::nullopt},
      {{{"window", 3}}, error("invalid args `window` for command `popup`: invalid type: integer `3`, expected a window label or null"),
       std::nullopt},
      {{{"at", {{"Logical", {{"x", 1}}}}}}, error("invalid args `at` for command `popup`: missing field `y`"), std::nullopt},
      {{{"at", {{"Logical", {{"x", "1"}, {"y", 2}}}}}},
       error("invalid args `at` for command `popup`: invalid type: string \"1\", expected a number"), std::nullopt},
      {{{"at", {{"Logical", {{"x", 1}, {"y", 2}}}, {"Physical", {{"x", 1}, {"y", 2}}}}}},
       error("invalid args `at` for command `popup`: invalid type: map, expected {\"Logical\": {x, y}}, "
             "{\"Physical\": {x, y}} or null"),
       std::nullopt},
  };
  for (const auto& [args, reply, at] : cases) {
    std::size_t before = f.popups.size();
    EXPECT_EQ(f.call("popup", f.on(menu, "Menu", args)), reply) << args.dump();
    if (reply.kind != InvokeResponse::Kind::OkJson) {
      // A refused call must not have shown anything, and there is then no popup to compare.
      EXPECT_EQ(f.popups.size(), before) << args.dump();
      continue;
    }
    ASSERT_EQ(f.popups.size(), before + 1) << args.dump();
    const auto& shown = f.popups.back();
    EXPECT_EQ(shown.window, "main");
    EXPECT_EQ(shown.menu.get(), &f.native_of(menu));
    ASSERT_EQ(shown.at.has_value(), at.has_value()) << args.dump();
    if (at) {
      // The members are compared one by one; `physical` tells which of the two forms the page
      // used.
      EXPECT_EQ(shown.at->x, at->x);
      EXPECT_EQ(shown.at->y, at->y);
      EXPECT_EQ(shown.at->physical, at->physical);
    }
  }
}

TEST(MenuCommands, AWindowMenuAnswersTheMenuItReplaced) {
  Fixture f;
  auto first = f.make("Menu", {{"id", "first"}});
  auto second = f.make("Menu", {{"id", "second"}});
  EXPECT_EQ(f.value("set_as_window_menu", f.on(first, "Menu")), nullptr) << "no menu bar before";
  EXPECT_EQ(f.bars["main"].get(), &f.native_of(first));
  EXPECT_EQ(f.value("set_as_window_menu", f.on(second, "Menu", {{"window", "second"}})), nullptr)
      << "each window has its own";
  // The replaced menu still has an open handle, so it is answered with the same rid that the page
  // already holds.
  EXPECT_EQ(f.value("set_as_window_menu", f.on(second, "Menu", {{"window", "main"}})),
            json::array({first[0], "first", "Menu"}));

  // The page closed its handle: the window kept the menu, which comes back
  // with a new resource id.
  EXPECT_TRUE(f.resources->close(second[0].get<ResourceId>()));
  auto again = f.value("set_as_window_menu", f.on(first, "Menu"));
  EXPECT_EQ(again[1], "second");
  EXPECT_NE(again[0], second[0]);
  EXPECT_EQ(f.value("items", f.on(again, "Menu")), json::array());

  // A menu bar the window no longer shows (another took its place outside
  // this set) is not answered.
  f.bars["main"] = nullptr;
  EXPECT_EQ(f.value("set_as_window_menu", f.on(again, "Menu", {{"window", "main"}})), nullptr);
  // The error of the window service reaches the page unchanged.
  EXPECT_EQ(f.call("set_as_window_menu", f.on(first, "Menu", {{"window", "gone"}})), error("window not found: gone"));
}

TEST(MenuCommands, ClosedResourcesAndHandles) {
  Fixture f;
  auto sub = f.make("Submenu", {{"text", "S"}, {"items", {{{"id", "x"}, {"text", "X"}}}}});
  auto x = f.value("get", f.on(sub, "Submenu", {{"id", "x"}}));
  EXPECT_EQ(f.value("get", f.on(sub, "Submenu", {{"id", "x"}})), x) << "the same handle while it is open";
  // One handle for the submenu and one for the item; asking for the item twice added none.
  EXPECT_EQ(f.resources->size(), 2u);

  auto rid = x[0].get<ResourceId>();
  ASSERT_TRUE(f.resources->close(rid));
  EXPECT_EQ(f.call("text", f.on(x, "MenuItem")), error(unknown_resource_message(rid)));
  auto fresh = f.value("get", f.on(sub, "Submenu", {{"id", "x"}}));
  // A page that still holds the old number must get an error, not another item that happens to
  // have taken it over.
  EXPECT_GT(fresh[0].get<ResourceId>(), rid) << "ids are not reused";
  EXPECT_EQ(f.value("text", f.on(fresh, "MenuItem")), "X");

  // The submenu's own handle goes; a menu holding it keeps it whole.
  auto menu = f.make("Menu", {{"items", {json::array({sub[0], "Submenu"})}}});
  // The menu was given the submenu before this, so closing the handle leaves it in the menu with
  // its item.
  ASSERT_TRUE(f.resources->close(sub[0].get<ResourceId>()));
  EXPECT_EQ(f.call("items", f.on(sub, "Submenu")), error(unknown_resource_message(sub[0].get<ResourceId>())));
  auto held = f.value("items", f.on(menu, "Menu"));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0][2], "Submenu");
  EXPECT_EQ(f.value("items", json{{"rid", held[0][0]}, {"kind", "Submenu"}}).size(), 1u);

  auto image = add_image(*f.resources, {1, 1, {0, 0, 0, 0}});
  ASSERT_TRUE(image);
  // A rid can belong to another type of resource. An image is refused both as the target of a
  // command and as an entry to append.
  EXPECT_EQ(f.call("text", {{"rid", *image}, {"kind", "MenuItem"}}),
            error("resource id " + std::to_string(*image) + " is not a menu item"));
  EXPECT_EQ(f.call("append", f.on(menu, "Menu", {{"items", {json::array({*image, "MenuItem"})}}})),
            error("resource id " + std::to_string(*image) + " is not a menu item"));
}

TEST(MenuCommands, TheDefaultMenuAndCommandsWithoutEffect) {
  Fixture f;
  auto menu = f.value("create_default", json::object());
  // Collected through the commands a page would use, so the test also covers that the default
  // items can be listed and read. An empty text in the expected lists is a separator.
  std::vector<std::pair<std::string, std::vector<std::string>>> shown;
  for (const auto& sub : f.value("items", f.on(menu, "Menu"))) {
    EXPECT_EQ(sub[2], "Submenu");
    std::vector<std::string> texts;
    for (const auto& item : f.value("items", f.on(sub, "Submenu"))) texts.push_back(f.value("text", f.on(item, item[2])));
    shown.emplace_back(f.value("text", f.on(sub, "Submenu")), texts);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"&File", {"Quit"}},
      {"&Edit", {"Undo", "Redo", "", "Cut", "Copy", "Paste", "", "Select All"}},
      {"&View", {"Toggle Full Screen"}},
      {"&Window", {"Minimize", "Maximize", "", "Close Window"}},
      {"&Help", {"About Halvo Connect"}},
  };
  EXPECT_EQ(shown, expected);

  // The first entry of the first submenu, reached on the native side so that it can be chosen as a
  // user would.
  auto& quit = *f.native_of(menu).children[0]->children[0];
  EXPECT_EQ(quit.options.predefined, shell::PredefinedMenuItem::Quit);
  quit.choose();
  EXPECT_EQ(f.quits, 1) << "the default Quit item ends the program";

  auto sub = f.make("Submenu", {{"text", "S"}});
  // These commands check the kind of their item and then answer null without changing anything.
  // The call below with a submenu as app menu shows that the kind still matters.
  for (const auto& [command, item, kind] :
       std::vector<std::tuple<std::string, json, std::string>>{{"set_as_app_menu", menu, "Menu"},
                                                               {"set_as_help_menu_for_nsapp", sub, "Submenu"},
                                                               {"set_as_windows_menu_for_nsapp", sub, "Submenu"}}) {
    EXPECT_EQ(f.call(command, f.on(item, kind)), InvokeResponse::ok(nullptr)) << command;
  }
  EXPECT_EQ(f.call("set_as_app_menu", f.on(sub, "Submenu")), error("the command `set_as_app_menu` does not apply to a Submenu"));
  EXPECT_TRUE(f.bars.empty()) << "no menu bar was set";
}

TEST(MenuCommands, UnknownCommandsAreLeftToTheCaller) {
  Fixture f;
  auto request = std::make_shared<InvokeRequest>();
  request->body = json::object();
  // The responder is empty, since the handler is expected to return false and leave the answer to
  // its caller.
  Invoke invoke{request, "set_as_tray_menu", Responder(), {}};
  EXPECT_FALSE(f.handler(invoke));
}

}  // namespace
}  // namespace halvo::window
