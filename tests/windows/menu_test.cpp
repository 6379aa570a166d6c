// Menus on real windows: the native entries (texts with mnemonics and
// shortcut column, check and enabled states, separators, submenus) read
// back through User32, and choices reaching the items' handlers.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/menu.hpp"
#include "shell/win32/menu.hpp"
#include "shell/win32/native_window.hpp"
#include "shell/win32/window.hpp"

namespace halvo::shell {
namespace {

using win32::dispatch_menu_command;
using win32::dispatch_menu_shortcut;

// Creates a real top-level window. A failure is recorded with EXPECT rather than ASSERT, because
// ASSERT's bare return does not compile in a function that returns a value; the caller gets null
// instead and has to check for it.
std::shared_ptr<Window> open_window() {
  WindowConfig config;
  config.label = "menu-test";
  config.title = "Menu test";
  config.width = 400;
  config.height = 300;
  auto window = win32::make_window(config, nullptr, {});
  EXPECT_TRUE(window.ok()) << window.error();
  return window.ok() ? std::shared_ptr<Window>(*window) : nullptr;
}

// Closes the window without a close request and waits until it is gone
// (the window goes from its own message).
void destroy_window(Window& window) {
  // The handle is read before destroy() so that the loop below still has something to ask IsWindow
  // about. A null handle skips the loop altogether.
  HWND hwnd = win32::native_handle(window);
  window.destroy();
  MSG message{};
  // Pumps the thread's messages, since the window cannot finish going away unless they are
  // dispatched. The 500 rounds of 2 ms bound the wait to about a second at the least, so a stuck
  // window cannot hang the run; a caller that depends on the window being gone checks IsWindow
  // itself.
  for (int i = 0; i < 500 && hwnd && IsWindow(hwnd); ++i) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (IsWindow(hwnd)) Sleep(2);
  }
}

// Ties the native window's end to a scope. The destructor body runs before the member is released,
// so the Window object is still alive while destroy_window pumps its messages. A null window, from
// a failed open_window, is skipped.
struct WindowCloser {
  std::shared_ptr<Window> window;
  ~WindowCloser() {
    if (window) destroy_window(*window);
  }
};

std::shared_ptr<MenuItem> make(MenuItemKind kind, std::string text, std::function<void()> on_activate = {}) {
  MenuItemOptions options;
  options.kind = kind;
  options.text = std::move(text);
  options.on_activate = std::move(on_activate);
  return create_menu_item(std::move(options));
}

// Without a text the item shows a built-in label: Copy reads back as "&Copy\tCtrl+C". With one,
// only the label changes and the shortcut stays: "Paste &here" becomes "Paste &here\tCtrl+V".
std::shared_ptr<MenuItem> predefined(PredefinedMenuItem which, std::string text = {},
                                     std::function<void()> on_activate = {}) {
  MenuItemOptions options;
  options.kind = MenuItemKind::Predefined;
  options.predefined = which;
  options.text = std::move(text);
  options.on_activate = std::move(on_activate);
  return create_menu_item(std::move(options));
}

// A text that does not parse marks the test as failed and yields a default Accelerator, so the
// test body carries on instead of reading a value that is not there.
Accelerator accelerator(const char* text) {
  auto parsed = parse_accelerator(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : Accelerator{};
}

// Reads one entry by position, including the tab and shortcut if it has them. The buffer takes 255
// characters and the terminator; a longer text would be cut. A result of 0, for a failure or an
// entry without text, gives an empty string.
std::wstring entry_text(HMENU menu, UINT index) {
  wchar_t buffer[256] = {};
  int length = GetMenuStringW(menu, index, buffer, 256, MF_BYPOSITION);
  return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Lists a native menu in order so that a test can compare it whole. Separators have no text and
// are written as "----" to keep their place. For a handle that is not a menu, GetMenuItemCount
// returns -1 and the list comes back empty.
std::vector<std::wstring> entry_texts(HMENU menu) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    bool separator = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) != 0;
    texts.push_back(separator ? L"----" : entry_text(menu, static_cast<UINT>(i)));
  }
  return texts;
}

// The index must name an existing entry: for a missing one GetMenuState returns -1, in which every
// flag bit is set.
UINT state_of(HMENU menu, UINT index) { return GetMenuState(menu, index, MF_BYPOSITION); }

// One window for the suite (a window takes a while to go under Wine);
// each test starts without a menu bar.
class MenuTest : public ::testing::Test {
 protected:
  // Held through a pointer so that TearDownTestSuite decides when the window goes, while the test
  // program is still running normally, and not the destruction of static objects at exit.
  static void SetUpTestSuite() { shared_window_ = new WindowCloser{open_window()}; }
  static void TearDownTestSuite() {
    delete shared_window_;
    shared_window_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so the tests can use window() and hwnd_
  // without checking them. Setting a null menu takes off the bar the previous test left on the
  // shared window.
  void SetUp() override {
    ASSERT_TRUE(shared_window_ && shared_window_->window);
    hwnd_ = win32::native_handle(*shared_window_->window);
    ASSERT_NE(hwnd_, nullptr);
    ASSERT_TRUE(set_window_menu(window(), nullptr).ok());
  }
  Window& window() { return *shared_window_->window; }

  static WindowCloser* shared_window_;
  HWND hwnd_ = nullptr;
};
WindowCloser* MenuTest::shared_window_ = nullptr;

// Builds the item tree first, shows it, then compares the native menus with it. The second half
// changes the items while they are shown and reads through the same HMENU handles, so it also
// requires that updates happen in place and not by building new menus.
TEST_F(MenuTest, MenuBarShowsTextsShortcutsAndStates) {
  auto bar = make(MenuItemKind::Menu, "");
  auto file = make(MenuItemKind::Submenu, "&File");
  auto open = make(MenuItemKind::Normal, "&Open");
  // CmdOrCtrl stands for Ctrl on this platform, which is why the entry is expected to read
  // "Ctrl+Shift+O" below.
  open->set_accelerator(accelerator("CmdOrCtrl+Shift+O"));
  MenuItemOptions wrap_options;
  wrap_options.kind = MenuItemKind::Check;
  wrap_options.text = "&Wrap";
  wrap_options.checked = true;
  auto wrap = create_menu_item(wrap_options);
  MenuItemOptions off_options;
  // In menu text a doubled ampersand is a literal one, and a single one marks the mnemonic. The
  // text has to reach the native entry with both ampersands, or the system would take the second
  // as a mnemonic.
  off_options.text = "&Disabled && gone";
  off_options.enabled = false;
  auto off = create_menu_item(off_options);
  file->insert(open, 0);
  file->insert(wrap, 1);
  file->insert(predefined(PredefinedMenuItem::Separator), 2);
  file->insert(off, 3);
  // This item takes position 4 among the children but gets no native entry, so Quit at position 5
  // becomes native entry 4: six items, five entries.
  file->insert(predefined(PredefinedMenuItem::Services), 4);  // not shown here
  file->insert(predefined(PredefinedMenuItem::Quit, "&Quit"), 5);
  auto edit = make(MenuItemKind::Submenu, "&Edit");
  edit->insert(predefined(PredefinedMenuItem::Copy), 0);
  edit->insert(predefined(PredefinedMenuItem::Paste, "Paste &here"), 1);
  bar->insert(file, 0);
  bar->insert(edit, 1);

  auto replaced = set_window_menu(window(), bar);
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  // The result carries the bar that was there before, which is none, because SetUp removed it.
  EXPECT_EQ(*replaced, nullptr);
  HMENU native = GetMenu(hwnd_);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(entry_texts(native), (std::vector<std::wstring>{L"&File", L"&Edit"}));
  HMENU file_menu = GetSubMenu(native, 0);
  ASSERT_NE(file_menu, nullptr);
  // The tab separates the label from the shortcut column. Quit was given no accelerator here, so
  // its Ctrl+Q comes with the predefined item.
  EXPECT_EQ(entry_texts(file_menu), (std::vector<std::wstring>{L"&Open\tCtrl+Shift+O", L"&Wrap", L"----",
                                                               L"&Disabled && gone", L"&Quit\tCtrl+Q"}));
  EXPECT_TRUE(state_of(file_menu, 1) & MF_CHECKED);
  EXPECT_FALSE(state_of(file_menu, 0) & MF_CHECKED);
  EXPECT_TRUE(state_of(file_menu, 3) & MF_GRAYED);
  EXPECT_FALSE(state_of(file_menu, 0) & MF_GRAYED);
  HMENU edit_menu = GetSubMenu(native, 1);
  EXPECT_EQ(entry_texts(edit_menu), (std::vector<std::wstring>{L"&Copy\tCtrl+C", L"Paste &here\tCtrl+V"}));

  // Changes reach the entries.
  open->set_text("&Open File");
  // Clearing the accelerator must take the tab and the shortcut out of the entry as well; the
  // check below expects the bare label.
  open->set_accelerator(std::nullopt);
  wrap->set_checked(false);
  off->set_enabled(true);
  file->set_text("F&ile");
  EXPECT_EQ(entry_text(file_menu, 0), L"&Open File");
  EXPECT_FALSE(state_of(file_menu, 1) & MF_CHECKED);
  EXPECT_FALSE(state_of(file_menu, 3) & MF_GRAYED);
  EXPECT_EQ(entry_text(native, 0), L"F&ile");
  EXPECT_FALSE(wrap->checked());
}

// The shared item sits at index 0 of one menu and index 1 of the other, so an update that assumed
// the same position in each parent would change "&Before" instead.
TEST_F(MenuTest, AnItemInTwoMenusChangesInBoth) {
  auto bar = make(MenuItemKind::Menu, "");
  auto first = make(MenuItemKind::Submenu, "&One");
  auto second = make(MenuItemKind::Submenu, "&Two");
  MenuItemOptions options;
  options.kind = MenuItemKind::Check;
  options.text = "&Shared";
  auto shared = create_menu_item(options);
  first->insert(shared, 0);
  second->insert(make(MenuItemKind::Normal, "&Before"), 0);
  second->insert(shared, 1);
  bar->insert(first, 0);
  bar->insert(second, 1);
  ASSERT_TRUE(set_window_menu(window(), bar).ok());
  HMENU one = GetSubMenu(GetMenu(hwnd_), 0);
  HMENU two = GetSubMenu(GetMenu(hwnd_), 1);
  shared->set_checked(true);
  shared->set_text("&Common");
  shared->set_enabled(false);
  for (auto [menu, index] : {std::pair{one, 0u}, std::pair{two, 1u}}) {
    EXPECT_EQ(entry_text(menu, index), L"&Common");
    EXPECT_TRUE(state_of(menu, index) & MF_CHECKED);
    EXPECT_TRUE(state_of(menu, index) & MF_GRAYED);
  }
  // One command for the item, whichever menu it is chosen in.
  EXPECT_EQ(GetMenuItemID(one, 0), GetMenuItemID(two, 1));
}

// Sends command ids to the window in the two ways used here, by direct dispatch and by WM_COMMAND,
// and counts handler runs. The ids are read back from the native menu and not assumed.
TEST_F(MenuTest, ChoosingAnItemRunsItsHandler) {
  int opened = 0, other = 0;
  auto bar = make(MenuItemKind::Menu, "");
  auto file = make(MenuItemKind::Submenu, "&File");
  auto open = make(MenuItemKind::Normal, "&Open", [&] { ++opened; });
  auto second = make(MenuItemKind::Normal, "&Second", [&] { ++other; });
  MenuItemOptions check_options;
  check_options.kind = MenuItemKind::Check;
  check_options.text = "&Check";
  int toggled = 0;
  check_options.on_activate = [&] { ++toggled; };
  auto check = create_menu_item(check_options);
  file->insert(open, 0);
  file->insert(second, 1);
  file->insert(check, 2);
  bar->insert(file, 0);
  ASSERT_TRUE(set_window_menu(window(), bar).ok());
  HMENU file_menu = GetSubMenu(GetMenu(hwnd_), 0);
  UINT open_id = GetMenuItemID(file_menu, 0);
  UINT second_id = GetMenuItemID(file_menu, 1);
  UINT check_id = GetMenuItemID(file_menu, 2);
  // GetMenuItemID returns -1 for a missing entry or one that opens a submenu, so this makes sure
  // that a real command is being dispatched.
  ASSERT_NE(open_id, static_cast<UINT>(-1));
  EXPECT_NE(open_id, second_id);

  EXPECT_TRUE(dispatch_menu_command(hwnd_, open_id));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(other, 0);
  // As the system delivers a choice: WM_COMMAND to the window.
  SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(second_id, 0), 0);
  // SendMessageW returns only once the window has processed the message, so the count can be
  // checked without pumping messages.
  EXPECT_EQ(other, 1);
  EXPECT_EQ(opened, 1);

  // A check item's mark flips before its handler runs.
  EXPECT_TRUE(dispatch_menu_command(hwnd_, check_id));
  EXPECT_TRUE(check->checked());
  EXPECT_TRUE(state_of(file_menu, 2) & MF_CHECKED);
  EXPECT_TRUE(dispatch_menu_command(hwnd_, check_id));
  EXPECT_FALSE(check->checked());
  EXPECT_FALSE(state_of(file_menu, 2) & MF_CHECKED);
  // The handler ran for both flips, when the mark was set and when it was cleared.
  EXPECT_EQ(toggled, 2);

  // A disabled item, or a command no item has, runs nothing.
  open->set_enabled(false);
  EXPECT_FALSE(dispatch_menu_command(hwnd_, open_id));
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(dispatch_menu_command(hwnd_, 0xFFFF));
  EXPECT_FALSE(dispatch_menu_command(hwnd_, 0));

  // Removed and dropped, the item's command is gone with it.
  file->remove_at(1);
  // remove_at took the item out of the menu; this gives up the test's own reference to it, so that
  // the old id is tried when neither holds the item.
  second.reset();
  EXPECT_FALSE(dispatch_menu_command(hwnd_, second_id));
  EXPECT_EQ(other, 1);
}

TEST_F(MenuTest, InsertingAndRemovingChangesTheNativeMenu) {
  auto bar = make(MenuItemKind::Menu, "");
  auto menu = make(MenuItemKind::Submenu, "&Items");
  bar->insert(menu, 0);
  ASSERT_TRUE(set_window_menu(window(), bar).ok());
  HMENU native = GetSubMenu(GetMenu(hwnd_), 0);
  // The list grows as B; then A, B; then A, B, D, since position 5 is past the end; then C goes in
  // at 2, giving A, B, C, D.
  menu->insert(make(MenuItemKind::Normal, "B"), 0);
  menu->insert(make(MenuItemKind::Normal, "A"), 0);
  menu->insert(make(MenuItemKind::Normal, "D"), 5);  // past the end: appended
  menu->insert(make(MenuItemKind::Normal, "C"), 2);
  EXPECT_EQ(entry_texts(native), (std::vector<std::wstring>{L"A", L"B", L"C", L"D"}));
  // An item not shown here keeps its place among the positions.
  menu->insert(predefined(PredefinedMenuItem::ShowAll), 1);
  // With the hidden item the children are A, ShowAll, B, C, D. Position 2 is therefore just after
  // ShowAll, which is native index 1, and A2 lands between A and B.
  menu->insert(make(MenuItemKind::Normal, "A2"), 2);
  EXPECT_EQ(entry_texts(native), (std::vector<std::wstring>{L"A", L"A2", L"B", L"C", L"D"}));
  menu->remove_at(1);  // the hidden one
  EXPECT_EQ(entry_texts(native), (std::vector<std::wstring>{L"A", L"A2", L"B", L"C", L"D"}));
  // From A, A2, B, C, D the first call removes A2. The positions then close up, so index 2 of A,
  // B, C, D is C.
  menu->remove_at(1);
  menu->remove_at(2);
  EXPECT_EQ(entry_texts(native), (std::vector<std::wstring>{L"A", L"B", L"D"}));
  menu->remove_at(7);  // no such position: nothing happens
  EXPECT_EQ(GetMenuItemCount(native), 3);

  // A submenu put in later is filled, and taking it out leaves the others.
  auto nested = make(MenuItemKind::Submenu, "&Nested");
  nested->insert(make(MenuItemKind::Normal, "Inner"), 0);
  menu->insert(nested, 0);
  // The child was added before the submenu had a native parent, so inserting the submenu has to
  // build its existing children too.
  HMENU inner = GetSubMenu(native, 0);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(entry_texts(inner), (std::vector<std::wstring>{L"Inner"}));
  menu->remove_at(0);
  // The native submenu must be destroyed, not just detached, even though the test still holds the
  // nested item. RemoveMenu alone would leave the handle alive.
  EXPECT_FALSE(IsMenu(inner));
  EXPECT_EQ(entry_texts(native), (std::vector<std::wstring>{L"A", L"B", L"D"}));
  // A top-level entry goes from the bar too.
  bar->remove_at(0);
  // A count of 0 also shows that the window still has a bar, now empty: without one,
  // GetMenuItemCount would return -1.
  EXPECT_EQ(GetMenuItemCount(GetMenu(hwnd_)), 0);
}

TEST_F(MenuTest, SetWindowMenuReplacesAndRemovesTheBar) {
  auto first = make(MenuItemKind::Menu, "");
  first->insert(make(MenuItemKind::Normal, "&First"), 0);
  auto second = make(MenuItemKind::Menu, "");
  second->insert(make(MenuItemKind::Normal, "&Second"), 0);

  ASSERT_TRUE(set_window_menu(window(), first).ok());
  HMENU first_native = GetMenu(hwnd_);
  EXPECT_EQ(entry_texts(first_native), (std::vector<std::wstring>{L"&First"}));
  auto replaced = set_window_menu(window(), second);
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(*replaced, first);
  // SetMenu does not destroy the menu it replaces, so the old native bar has to be destroyed
  // separately. The item tree is unaffected and comes back as the result.
  EXPECT_FALSE(IsMenu(first_native));
  EXPECT_EQ(entry_texts(GetMenu(hwnd_)), (std::vector<std::wstring>{L"&Second"}));
  auto removed = set_window_menu(window(), nullptr);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, second);
  EXPECT_EQ(GetMenu(hwnd_), nullptr);

  // Both refusals go by the item's kind: a bar must be a Menu, while a pop-up may be a Menu or a
  // Submenu.
  auto not_a_menu = set_window_menu(window(), make(MenuItemKind::Submenu, "x"));
  ASSERT_FALSE(not_a_menu.ok());
  EXPECT_EQ(not_a_menu.error(), "only a menu can be a menu bar");
  auto item = popup_menu(window(), make(MenuItemKind::Normal, "x"), std::nullopt);
  ASSERT_FALSE(item.ok());
  EXPECT_EQ(item.error(), "only a menu or a submenu can pop up");
}

TEST_F(MenuTest, AMenuOutlivesTheWindowItWasShownIn) {
  int chosen = 0;
  auto bar = make(MenuItemKind::Menu, "");
  auto item = make(MenuItemKind::Normal, "&Go", [&] { ++chosen; });
  bar->insert(item, 0);
  // Opens a window of its own because the test destroys it; the shared window is needed by the
  // tests that follow.
  auto first = open_window();
  ASSERT_TRUE(first);
  HWND first_hwnd = win32::native_handle(*first);
  ASSERT_TRUE(set_window_menu(*first, bar).ok());
  UINT id = GetMenuItemID(GetMenu(first_hwnd), 0);
  destroy_window(*first);
  ASSERT_FALSE(IsWindow(first_hwnd));
  // The Window object is still held here after its native window has gone, so the calls must
  // report an error and not act on the dead handle.
  auto closed = set_window_menu(*first, bar);
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "the window is closed");
  auto no_popup = popup_menu(*first, bar, std::nullopt);
  ASSERT_FALSE(no_popup.ok());
  EXPECT_EQ(no_popup.error(), "the window is closed");

  ASSERT_TRUE(set_window_menu(window(), bar).ok());
  EXPECT_EQ(entry_texts(GetMenu(hwnd_)), (std::vector<std::wstring>{L"&Go"}));
  item->set_text("&Went");  // only the live view is left to change
  EXPECT_EQ(entry_texts(GetMenu(hwnd_)), (std::vector<std::wstring>{L"&Went"}));
  // The id was read from the first window's menu. It still works in the second, since the command
  // belongs to the item and not to one native menu.
  EXPECT_TRUE(dispatch_menu_command(hwnd_, id));
  EXPECT_EQ(chosen, 1);
}

TEST_F(MenuTest, ShortcutsOfTheMenuBarRunTheirItems) {
  int saved = 0, quit = 0, copied = 0;
  auto bar = make(MenuItemKind::Menu, "");
  auto file = make(MenuItemKind::Submenu, "&File");
  auto save = make(MenuItemKind::Normal, "&Save", [&] { ++saved; });
  save->set_accelerator(accelerator("Ctrl+S"));
  file->insert(save, 0);
  file->insert(predefined(PredefinedMenuItem::Quit, "", [&] { ++quit; }), 1);
  file->insert(predefined(PredefinedMenuItem::Copy, "", [&] { ++copied; }), 2);
  bar->insert(file, 0);
  ASSERT_TRUE(set_window_menu(window(), bar).ok());

  EXPECT_TRUE(dispatch_menu_shortcut(hwnd_, 'S', kModifierCtrl));
  EXPECT_EQ(saved, 1);
  // The modifiers have to match exactly: neither an extra Shift nor a missing Ctrl runs Ctrl+S.
  EXPECT_FALSE(dispatch_menu_shortcut(hwnd_, 'S', kModifierCtrl | kModifierShift));
  EXPECT_FALSE(dispatch_menu_shortcut(hwnd_, 'S', 0));
  EXPECT_TRUE(dispatch_menu_shortcut(hwnd_, 'Q', kModifierCtrl));
  EXPECT_EQ(quit, 1);
  // The editing shortcuts stay the page's.
  EXPECT_FALSE(dispatch_menu_shortcut(hwnd_, 'C', kModifierCtrl));
  EXPECT_EQ(copied, 0);
  save->set_enabled(false);
  EXPECT_FALSE(dispatch_menu_shortcut(hwnd_, 'S', kModifierCtrl));
  save->set_enabled(true);

  // From a key press message, with the modifiers the keyboard state holds.
  BYTE keys[256] = {};
  ASSERT_TRUE(GetKeyboardState(keys));
  BYTE pressed[256];
  std::copy(std::begin(keys), std::end(keys), std::begin(pressed));
  // The high bit, 0x80, marks a key as held down. SetKeyboardState changes only the calling
  // thread's key table, and the untouched copy in keys is what gets put back afterwards.
  pressed[VK_CONTROL] = 0x80;
  ASSERT_TRUE(SetKeyboardState(pressed));
  MSG message{hwnd_, WM_KEYDOWN, 'S', 0, 0, {}};
  bool handled = win32::translate_menu_accelerator(message);
  message.message = WM_KEYUP;
  bool handled_up = win32::translate_menu_accelerator(message);
  // Restored before anything is checked, so that Ctrl does not stay held for the rest of this
  // thread's tests.
  SetKeyboardState(keys);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(handled_up);
  // One run came from the direct dispatch and one from the key press; the key release added none.
  EXPECT_EQ(saved, 2);

  // A name without a key maps to 0: F25 is one past the last function key. Num3 must give the
  // numeric pad's code, not that of the digit 3.
  const std::pair<const char*, UINT> keys_table[] = {
      {"A", 'A'}, {"7", '7'}, {"F1", VK_F1}, {"F24", VK_F24}, {"Enter", VK_RETURN}, {"PageDown", VK_NEXT},
      {"Num3", VK_NUMPAD3}, {"Space", VK_SPACE}, {"Up", VK_UP}, {"F25", 0}, {"Nope", 0},
  };
  for (const auto& [name, code] : keys_table) EXPECT_EQ(win32::virtual_key_of(name), code) << name;
}

TEST_F(MenuTest, PredefinedItemsActOnTheWindow) {
  // A plain edit control serves as the focused control that editing commands act on. It starts
  // with nothing selected, so a selection of 0 to 5, the whole of "hello", can only come from
  // Select All.
  HWND edit = CreateWindowExW(0, L"EDIT", L"hello", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, hwnd_, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  ASSERT_EQ(GetFocus(), edit);
  SendMessageW(edit, EM_SETSEL, 0, 0);
  int after = 0;
  auto bar = make(MenuItemKind::Menu, "");
  auto select_all = predefined(PredefinedMenuItem::SelectAll, "", [&] { ++after; });
  auto maximize = predefined(PredefinedMenuItem::Maximize);
  auto close = predefined(PredefinedMenuItem::CloseWindow);
  bar->insert(select_all, 0);
  bar->insert(maximize, 1);
  bar->insert(close, 2);
  bar->insert(predefined(PredefinedMenuItem::Minimize), 3);
  bar->insert(predefined(PredefinedMenuItem::Hide), 4);
  bar->insert(predefined(PredefinedMenuItem::Fullscreen), 5);
  ASSERT_TRUE(set_window_menu(window(), bar).ok());
  HMENU native = GetMenu(hwnd_);

  // Without a handler of the page, the focused control gets the message.
  EXPECT_TRUE(dispatch_menu_command(hwnd_, GetMenuItemID(native, 0)));
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  EXPECT_EQ(after, 1);

  // A handler that takes the command keeps it from the control.
  std::vector<PredefinedMenuItem> routed;
  win32::set_edit_command_handler([&](HWND window, PredefinedMenuItem command) {
    EXPECT_EQ(window, hwnd_);
    routed.push_back(command);
    return true;
  });
  SendMessageW(edit, EM_SETSEL, 0, 0);
  EXPECT_TRUE(dispatch_menu_command(edit, GetMenuItemID(native, 0)));  // from the child: the top window acts
  // The handler captures routed by reference and was not installed for one window only, so it has
  // to be taken out before the test returns.
  win32::set_edit_command_handler(nullptr);
  EXPECT_EQ(routed, (std::vector<PredefinedMenuItem>{PredefinedMenuItem::SelectAll}));
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // The selection was emptied before this command and is still empty, so the control never got the
  // message.
  EXPECT_EQ(end, 0u);

  ASSERT_FALSE(IsZoomed(hwnd_));
  EXPECT_TRUE(dispatch_menu_command(hwnd_, GetMenuItemID(native, 1)));
  EXPECT_TRUE(IsZoomed(hwnd_));
  EXPECT_TRUE(dispatch_menu_command(hwnd_, GetMenuItemID(native, 1)));
  EXPECT_FALSE(IsZoomed(hwnd_));

  // Close Window asks to close, as the close button does.
  MSG pending{};
  // Empties the queue of earlier close requests, so that the one found after the command was
  // posted by it.
  while (PeekMessageW(&pending, hwnd_, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
  }
  EXPECT_TRUE(dispatch_menu_command(hwnd_, GetMenuItemID(native, 2)));
  // PM_REMOVE takes the request out without dispatching it; the shared window must not actually
  // close.
  EXPECT_TRUE(PeekMessageW(&pending, hwnd_, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  DestroyWindow(edit);

  EXPECT_TRUE(dispatch_menu_command(hwnd_, GetMenuItemID(native, 3)));
  EXPECT_TRUE(IsIconic(hwnd_));
  // Each state is undone before the next command, so the visibility check starts from a shown
  // window and the next test gets the window in its normal state.
  ShowWindow(hwnd_, SW_RESTORE);
  EXPECT_TRUE(dispatch_menu_command(hwnd_, GetMenuItemID(native, 4)));
  EXPECT_FALSE(IsWindowVisible(hwnd_));
  ShowWindow(hwnd_, SW_SHOW);
  // Full screen through the window's own state, from the item or its key.
  EXPECT_TRUE(dispatch_menu_command(hwnd_, GetMenuItemID(native, 5)));
  EXPECT_TRUE(window().flag(WindowFlag::Fullscreen));
  // F11 without modifiers is the item's own key. The second activation toggles full screen off
  // again, which also leaves the shared window as it was found.
  EXPECT_TRUE(dispatch_menu_shortcut(hwnd_, VK_F11, 0));
  EXPECT_FALSE(window().flag(WindowFlag::Fullscreen));
}

TEST_F(MenuTest, IconItemsCarryAScaledBitmap) {
  MenuItemOptions options;
  options.kind = MenuItemKind::Icon;
  options.text = "&Picture";
  // Two by two pixels of four bytes make 16 bytes; all 255 means opaque white.
  options.icon = RgbaIcon{2, 2, std::vector<std::uint8_t>(16, 255)};
  auto bar = make(MenuItemKind::Menu, "");
  auto icon_item = create_menu_item(options);
  bar->insert(icon_item, 0);
  ASSERT_TRUE(set_window_menu(window(), bar).ok());
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP;
  // TRUE makes the 0 a position and not a command id. cbSize has to be set before the call, and
  // fMask limits it to the bitmap.
  ASSERT_TRUE(GetMenuItemInfoW(GetMenu(hwnd_), 0, TRUE, &info));
  ASSERT_NE(info.hbmpItem, nullptr);
  BITMAP bitmap{};
  ASSERT_EQ(GetObjectW(info.hbmpItem, sizeof(bitmap), &bitmap), static_cast<int>(sizeof(bitmap)));
  // The two-pixel icon must have been scaled to the system's small icon width, and stored with 32
  // bits per pixel, which leaves room for alpha.
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(bitmap.bmBitsPixel, 32);
  icon_item->set_icon(std::nullopt);
  ASSERT_TRUE(GetMenuItemInfoW(GetMenu(hwnd_), 0, TRUE, &info));
  EXPECT_EQ(info.hbmpItem, nullptr);
}

// A pop-up shows at the point and returns once it closes; a choice made in
// it arrives as the window's WM_COMMAND.
POINT popup_corner{-1, -1};

TEST_F(MenuTest, PopupShowsAndDeliversTheChoice) {
  int chosen = 0;
  // The timer callback is a plain function pointer and cannot capture, so it reports the corner
  // through this variable. The reset makes a pop-up that never showed fail the comparison at the
  // end.
  popup_corner = {-1, -1};
  auto menu = make(MenuItemKind::Menu, "");
  menu->insert(make(MenuItemKind::Normal, "&First", [&] { ++chosen; }), 0);
  // Chooses the first entry once the menu shows: its own window takes the
  // keys while it is open.
  SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR timer, DWORD) {
    // The timer would fire again every 200 ms; killing it first makes this a single shot. It must
    // be set before popup_menu, which does not return while the menu is open, and it is the menu's
    // own message loop that dispatches it.
    KillTimer(nullptr, timer);
    // "#32768" is the system's window class for menus. If none is found, EndMenu closes the menu
    // so that popup_menu returns and the test fails instead of hanging.
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup) {
      EndMenu();
      return;
    }
    RECT rect{};
    if (GetWindowRect(popup, &rect)) popup_corner = {rect.left, rect.top};
    // Down highlights the first entry and Return chooses it. The keys are posted, so the menu
    // handles them after this callback has returned.
    PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  });
  auto shown = popup_menu(window(), menu, MenuPosition{10, 10, true});
  ASSERT_TRUE(shown.ok()) << shown.error();
  MSG message{};
  // The choice may still be waiting as a posted WM_COMMAND when popup_menu returns, so messages
  // are pumped until the handler has run, for about a second at most.
  for (int i = 0; i < 100 && chosen == 0; ++i) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  EXPECT_EQ(chosen, 1);
  // At the point in the client area, in physical pixels.
  POINT expected{10, 10};
  // GetWindowRect gave the corner in screen coordinates, so the client point is converted, in
  // place, before the two are compared.
  ClientToScreen(hwnd_, &expected);
  EXPECT_EQ(popup_corner.x, expected.x);
  EXPECT_EQ(popup_corner.y, expected.y);
}

}  // namespace
}  // namespace halvo::shell
