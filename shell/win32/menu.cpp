// Native menus in Win32. Each item keeps its state and its children, and one
// view for every place it shows: an entry in each menu (HMENU) that holds
// it, or, for a menu shown on its own, the pop-up menu or the window's menu
// bar. A change to an item reaches all of its views; a child put into a
// menu gets a new entry in each view of that menu. Every item that can be
// chosen has one command id, the same in all its views; the process-wide
// table from ids to items holds weak references and loses an item's id when
// the item goes.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/dpi_awareness.hpp"
#include "shell/menu.hpp"
#include "shell/win32/menu.hpp"
#include "shell/win32/native_window.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell::win32 {
namespace {

// Menu command ids are 16-bit; this range stays clear of the small ids
// dialogs and controls use.
constexpr UINT kFirstCommand = 0x1000;
constexpr UINT kLastCommand = 0xEFFF;
constexpr UINT_PTR kSubclassId = 0x68616c76;  // "halv"
constexpr UINT kRedo = WM_USER + 84;           // EM_REDO of rich edit controls

// The label a predefined item shows when it is given none.
const char* predefined_label(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::Copy: return "&Copy";
    case PredefinedMenuItem::Cut: return "Cu&t";
    case PredefinedMenuItem::Paste: return "&Paste";
    case PredefinedMenuItem::SelectAll: return "Select &All";
    case PredefinedMenuItem::Undo: return "&Undo";
    case PredefinedMenuItem::Redo: return "&Redo";
    case PredefinedMenuItem::Minimize: return "Mi&nimize";
    case PredefinedMenuItem::Maximize: return "Ma&ximize";
    case PredefinedMenuItem::Fullscreen: return "&Full Screen";
    case PredefinedMenuItem::Hide: return "&Hide";
    case PredefinedMenuItem::CloseWindow: return "&Close Window";
    case PredefinedMenuItem::Quit: return "&Quit";
    case PredefinedMenuItem::About: return "&About";
    default: return "";
  }
}

// Items of other desktops that have no meaning here: kept in their menus
// (so positions stay the same) but never shown.
bool hidden_here(const MenuItemOptions& options) {
  return options.kind == MenuItemKind::Predefined && predefined_item_hidden(options.predefined);
}

// A 32-bit premultiplied top-down bitmap of the icon, scaled to side x side
// by averaging the source pixels each target pixel covers.
BitmapPtr menu_bitmap(const RgbaIcon& icon, int side) {
  if (icon.width == 0 || icon.height == 0 || icon.width > 65535 || icon.height > 65535 || side <= 0 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  BitmapPtr bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || !bits) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::size_t width = icon.width, height = icon.height, target = static_cast<std::size_t>(side);
  for (std::size_t y = 0; y < target; ++y) {
    std::size_t y0 = y * height / target, y1 = std::max(y0 + 1, (y + 1) * height / target);
    for (std::size_t x = 0; x < target; ++x) {
      std::size_t x0 = x * width / target, x1 = std::max(x0 + 1, (x + 1) * width / target);
      std::uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
      for (std::size_t sy = y0; sy < y1; ++sy) {
        for (std::size_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* pixel = icon.rgba.data() + (sy * width + sx) * 4;
          r += std::uint64_t{pixel[0]} * pixel[3];
          g += std::uint64_t{pixel[1]} * pixel[3];
          b += std::uint64_t{pixel[2]} * pixel[3];
          a += pixel[3];
          ++count;
        }
      }
      std::uint8_t* px = out + (y * target + x) * 4;
      px[0] = static_cast<std::uint8_t>(b / 255 / count);
      px[1] = static_cast<std::uint8_t>(g / 255 / count);
      px[2] = static_cast<std::uint8_t>(r / 255 / count);
      px[3] = static_cast<std::uint8_t>(a / count);
    }
  }
  return bitmap;
}

class Win32MenuItem;

// One place an item shows.
struct View {
  Win32MenuItem* item = nullptr;
  // The view of the menu this entry sits in; null for a pop-up or a bar.
  View* container = nullptr;
  // Menus and submenus: the menu holding their children's entries, and the
  // child's view for each child (null for one that is not shown).
  HMENU own = nullptr;
  std::vector<View*> slots;
};

// The entry's position in the container's native menu.
UINT native_index(const View& container, std::size_t slot) {
  return static_cast<UINT>(std::count_if(container.slots.begin(), container.slots.begin() + static_cast<std::ptrdiff_t>(slot),
                                         [](const View* view) { return view != nullptr; }));
}

// The tables below are never destroyed: items held by other static objects
// may go at exit after them, and still look themselves up.
std::map<UINT, std::weak_ptr<Win32MenuItem>>& commands() {
  static auto* table = new std::map<UINT, std::weak_ptr<Win32MenuItem>>;
  return *table;
}

// A free command id, or 0 when all are taken (the item then cannot be
// chosen, which needs some fifty thousand live items).
UINT allocate_command() {
  static UINT next = kFirstCommand;
  auto& table = commands();
  for (UINT tries = 0; tries <= kLastCommand - kFirstCommand; ++tries) {
    UINT id = next;
    next = next == kLastCommand ? kFirstCommand : next + 1;
    if (!table.contains(id)) return id;
  }
  return 0;
}

struct MenuBar {
  std::shared_ptr<Win32MenuItem> menu;
  View* view = nullptr;
};
// The menu bar of each window that has one. Main thread.
std::map<HWND, MenuBar>& menu_bars() {
  static auto* bars = new std::map<HWND, MenuBar>;
  return *bars;
}
// The shell window of each system window a menu was shown in.
std::map<HWND, Window*>& shell_windows() {
  static auto* windows = new std::map<HWND, Window*>;
  return *windows;
}

void redraw_bars() {
  for (const auto& [window, bar] : menu_bars()) DrawMenuBar(window);
}

EditCommandHandler& edit_command_handler() {
  static auto* handler = new EditCommandHandler;
  return *handler;
}

std::wstring class_name(HWND window) {
  wchar_t name[64] = {};
  int length = GetClassNameW(window, name, 64);
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void run_editing_command(HWND window, PredefinedMenuItem command) {
  if (auto& handler = edit_command_handler(); handler && handler(window, command)) return;
  HWND focus = GetFocus();
  if (!focus) return;
  switch (command) {
    case PredefinedMenuItem::Copy: SendMessageW(focus, WM_COPY, 0, 0); return;
    case PredefinedMenuItem::Cut: SendMessageW(focus, WM_CUT, 0, 0); return;
    case PredefinedMenuItem::Paste: SendMessageW(focus, WM_PASTE, 0, 0); return;
    case PredefinedMenuItem::SelectAll: SendMessageW(focus, EM_SETSEL, 0, -1); return;
    case PredefinedMenuItem::Undo: SendMessageW(focus, WM_UNDO, 0, 0); return;
    case PredefinedMenuItem::Redo:
      // A message of the user range: only rich edit controls know this one.
      if (class_name(focus).starts_with(L"RichEdit")) SendMessageW(focus, kRedo, 0, 0);
      return;
    default: return;
  }
}

void show_about_box(HWND window, const AboutMetadata& about) {
  std::string caption = "About";
  if (!about.name.empty()) caption += " " + about.name;
  std::string text = about.name;
  if (!about.version.empty()) text += (text.empty() ? "" : " ") + about.version;
  auto paragraph = [&](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += "\n\n";
    text += part;
  };
  paragraph(about.comments);
  paragraph(about.copyright);
  paragraph(about.website_label.empty() || about.website.empty() ? about.website
                                                                 : about.website_label + ": " + about.website);
  if (!about.authors.empty()) {
    std::string authors = "Authors:";
    for (const auto& author : about.authors) authors += "\n" + author;
    paragraph(authors);
  }
  paragraph(about.license);
  MessageBoxW(window, to_wide_lossy(text).c_str(), to_wide_lossy(caption).c_str(), MB_OK | MB_ICONINFORMATION);
}

// What a predefined item does to the window it was chosen in.
void run_predefined(PredefinedMenuItem item, HWND window, const AboutMetadata& about) {
  switch (item) {
    case PredefinedMenuItem::Copy:
    case PredefinedMenuItem::Cut:
    case PredefinedMenuItem::Paste:
    case PredefinedMenuItem::SelectAll:
    case PredefinedMenuItem::Undo:
    case PredefinedMenuItem::Redo: return run_editing_command(window, item);
    case PredefinedMenuItem::About: return show_about_box(window, about);
    default: break;
  }
  if (!window || !IsWindow(window)) return;
  switch (item) {
    case PredefinedMenuItem::Minimize: ShowWindow(window, SW_MINIMIZE); return;
    case PredefinedMenuItem::Maximize: ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE); return;
    case PredefinedMenuItem::Fullscreen: {
      // The window keeps its own record of what full screen replaced.
      auto it = shell_windows().find(window);
      if (it != shell_windows().end() && it->second) {
        Window* shell_window = it->second;
        shell_window->set_flag(WindowFlag::Fullscreen, !shell_window->flag(WindowFlag::Fullscreen));
      }
      return;
    }
    case PredefinedMenuItem::Hide: ShowWindow(window, SW_HIDE); return;
    // A close request, as the window's close button makes.
    case PredefinedMenuItem::CloseWindow: PostMessageW(window, WM_CLOSE, 0, 0); return;
    default: return;  // Quit is the caller's; the rest do nothing here
  }
}

class Win32MenuItem final : public MenuItem, public std::enable_shared_from_this<Win32MenuItem> {
 public:
  explicit Win32MenuItem(MenuItemOptions options) : options_(std::move(options)) {
    if (options_.icon) bitmap_ = menu_bitmap(*options_.icon, icon_side());
  }

  ~Win32MenuItem() override {
    while (!views_.empty()) destroy_view(*views_.back());
    if (command_ != 0) commands().erase(command_);
  }

  // Gives the item its command id; once, right after it is made.
  void register_command() {
    if (!can_be_chosen()) return;
    command_ = allocate_command();
    if (command_ != 0) commands()[command_] = weak_from_this();
  }

  MenuItemKind kind() const override { return options_.kind; }

  void set_text(const std::string& text) override {
    options_.text = text;
    apply_all();
  }

  void set_enabled(bool enabled) override {
    options_.enabled = enabled;
    apply_all();
  }

  bool checked() const override { return options_.checked; }

  void set_checked(bool checked) override {
    options_.checked = checked;
    apply_all();
  }

  void set_accelerator(const std::optional<Accelerator>& accelerator) override {
    options_.accelerator = accelerator;
    apply_all();
  }

  void set_icon(const std::optional<RgbaIcon>& icon) override {
    options_.icon = icon;
    // The old bitmap goes only once no entry shows it any more.
    BitmapPtr old = std::move(bitmap_);
    if (icon) bitmap_ = menu_bitmap(*icon, icon_side());
    apply_all();
  }

  void insert(std::shared_ptr<MenuItem> child, std::size_t position) override {
    auto item = std::dynamic_pointer_cast<Win32MenuItem>(std::move(child));
    if (!item || !holds_items()) return;
    position = std::min(position, children_.size());
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), item);
    for (auto& view : views_) {
      if (!view->own) continue;
      View* entry = item->attach(*view, position);
      view->slots.insert(view->slots.begin() + static_cast<std::ptrdiff_t>(position), entry);
    }
    redraw_bars();
  }

  void remove_at(std::size_t position) override {
    if (position >= children_.size()) return;
    // The child lives until its entries are gone.
    auto child = children_[position];
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
    for (auto& view : views_) {
      if (view->own) remove_slot(*view, position);
    }
    redraw_bars();
  }

  bool holds_items() const { return options_.kind == MenuItemKind::Menu || options_.kind == MenuItemKind::Submenu; }
  bool enabled() const { return options_.enabled; }
  bool shown() const { return !hidden_here(options_); }
  const std::vector<std::shared_ptr<Win32MenuItem>>& children() const { return children_; }

  // A view of the whole menu in `menu` (a pop-up menu or a menu bar),
  // which it then owns.
  View& make_root(HMENU menu) {
    auto& view = add_view(nullptr);
    view.own = menu;
    fill(view);
    return view;
  }

  // Takes a view out of the item: its children's entries first, then its
  // own menu (unless its window destroys that). The view's own entry is
  // already out of its container.
  void destroy_view(View& view, bool destroy_own = true) {
    while (!view.slots.empty()) remove_slot(view, view.slots.size() - 1);
    if (view.own && destroy_own) DestroyMenu(view.own);
    auto it = std::find_if(views_.begin(), views_.end(), [&](const auto& held) { return held.get() == &view; });
    if (it != views_.end()) views_.erase(it);
  }

  // The shortcut that chooses the item from a menu bar.
  std::optional<Accelerator> registered_shortcut() const {
    if (options_.kind == MenuItemKind::Predefined) {
      auto predefined = predefined_shortcut(options_.predefined, kRedoShortcut);
      if (!predefined || !predefined->registered) return std::nullopt;
      auto parsed = parse_accelerator(predefined->text);
      return parsed ? std::optional<Accelerator>(*parsed) : std::nullopt;
    }
    if (holds_items()) return std::nullopt;
    return options_.accelerator;
  }

  // The user chose the item in `window`.
  void activated(HWND window) {
    if (!options_.enabled) return;
    // Kept alive through the handler, which may drop the last reference.
    auto self = shared_from_this();
    if (options_.kind == MenuItemKind::Check) {
      options_.checked = !options_.checked;
      apply_all();
    }
    if (options_.kind == MenuItemKind::Predefined) run_predefined(options_.predefined, window, options_.about);
    if (options_.on_activate) {
      auto handler = options_.on_activate;  // the handler may replace itself
      handler();
    }
  }

 private:
  bool can_be_chosen() const {
    if (holds_items()) return false;
    return !(options_.kind == MenuItemKind::Predefined && options_.predefined == PredefinedMenuItem::Separator);
  }

  bool separator() const {
    return options_.kind == MenuItemKind::Predefined && options_.predefined == PredefinedMenuItem::Separator;
  }

  static int icon_side() { return std::max(GetSystemMetrics(SM_CXSMICON), 1); }

  // The entry's text: the label with its "&" mnemonics (the system's own
  // notation), then a tab and the shortcut.
  std::wstring label() const {
    std::string text = options_.text;
    if (text.empty() && options_.kind == MenuItemKind::Predefined) text = predefined_label(options_.predefined);
    // A tab would start the shortcut column.
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::optional<std::string> shortcut;
    if (options_.kind == MenuItemKind::Predefined) {
      if (auto predefined = predefined_shortcut(options_.predefined, kRedoShortcut)) shortcut = predefined->text;
    } else if (options_.accelerator && !holds_items()) {
      shortcut = accelerator_text(*options_.accelerator);
    }
    if (shortcut) text += "\t" + *shortcut;
    return to_wide_lossy(text);
  }

  // The description of the entry; `text` holds the label it points to.
  MENUITEMINFOW entry_info(std::wstring& text, HMENU submenu) const {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    if (separator()) {
      info.fMask = MIIM_FTYPE;
      info.fType = MFT_SEPARATOR;
      return info;
    }
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_BITMAP;
    info.fType = MFT_STRING;
    info.fState = (options_.enabled ? MFS_ENABLED : MFS_DISABLED) |
                  (options_.kind == MenuItemKind::Check && options_.checked ? MFS_CHECKED : MFS_UNCHECKED);
    info.wID = command_;
    info.hSubMenu = submenu;
    info.hbmpItem = bitmap_.get();
    text = label();
    info.dwTypeData = text.data();
    info.cch = static_cast<UINT>(text.size());
    return info;
  }

  // A new entry of the item in the container's view at child position
  // `slot`; null for an item not shown here.
  View* attach(View& container, std::size_t slot) {
    if (!shown()) return nullptr;
    auto& view = add_view(&container);
    if (holds_items()) view.own = CreatePopupMenu();
    std::wstring text;
    MENUITEMINFOW info = entry_info(text, view.own);
    InsertMenuItemW(container.own, native_index(container, slot), TRUE, &info);
    fill(view);
    return &view;
  }

  // Puts an entry of each child into the view's menu.
  void fill(View& view) {
    for (std::size_t i = 0; i < children_.size(); ++i) view.slots.push_back(children_[i]->attach(view, i));
  }

  // Takes the child entry at `slot` out of the view's menu.
  static void remove_slot(View& view, std::size_t slot) {
    View* entry = view.slots[slot];
    // RemoveMenu leaves a submenu's own menu alone: its view destroys it.
    if (entry) RemoveMenu(view.own, native_index(view, slot), MF_BYPOSITION);
    view.slots.erase(view.slots.begin() + static_cast<std::ptrdiff_t>(slot));
    if (entry) entry->item->destroy_view(*entry);
  }

  View& add_view(View* container) {
    auto view = std::make_unique<View>();
    view->item = this;
    view->container = container;
    views_.push_back(std::move(view));
    return *views_.back();
  }

  void apply(View& view) {
    if (!view.container) return;
    auto& slots = view.container->slots;
    auto it = std::find(slots.begin(), slots.end(), &view);
    if (it == slots.end()) return;
    std::wstring text;
    MENUITEMINFOW info = entry_info(text, view.own);
    SetMenuItemInfoW(view.container->own, native_index(*view.container, static_cast<std::size_t>(it - slots.begin())),
                     TRUE, &info);
  }

  void apply_all() {
    for (auto& view : views_) apply(*view);
    redraw_bars();
  }

  MenuItemOptions options_;
  BitmapPtr bitmap_;
  UINT command_ = 0;
  std::vector<std::shared_ptr<Win32MenuItem>> children_;
  std::vector<std::unique_ptr<View>> views_;
};

// Takes the window's menu bar away; answers the menu it showed. A window
// being destroyed keeps its (emptied) bar: the system destroys it with the
// window, and taking it away first would resize a window that is going.
std::shared_ptr<Win32MenuItem> remove_menu_bar(HWND window, bool window_going = false) {
  auto it = menu_bars().find(window);
  if (it == menu_bars().end()) return nullptr;
  MenuBar bar = std::move(it->second);
  menu_bars().erase(it);
  bool attached = IsWindow(window) && GetMenu(window) == bar.view->own;
  if (attached && !window_going) SetMenu(window, nullptr);
  bar.menu->destroy_view(*bar.view, !(attached && window_going));
  return std::move(bar.menu);
}

// Sees the window's menu commands before its window procedure does, and
// its end: the system destroys a window's menu bar with the window, and
// the bar's view must go first.
LRESULT CALLBACK menu_subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
  try {
    switch (message) {
      case WM_COMMAND:
        // From a menu (0) or an accelerator (1), never from a control.
        if (lparam == 0 && HIWORD(wparam) <= 1 && dispatch_menu_command(window, LOWORD(wparam))) return 0;
        break;
      case WM_DESTROY: remove_menu_bar(window, true); break;
      case WM_NCDESTROY:
        shell_windows().erase(window);
        RemoveWindowSubclass(window, menu_subclass, kSubclassId);
        break;
      default: break;
    }
  } catch (...) {
    OutputDebugStringW(L"a menu message failed\n");
  }
  return DefSubclassProc(window, message, wparam, lparam);
}

void watch(HWND window, Window& shell_window) {
  shell_windows()[window] = &shell_window;
  SetWindowSubclass(window, menu_subclass, kSubclassId, 0);
}

int to_coordinate(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::lround(value), -1000000L, 1000000L));
}

// Finds the enabled item with the shortcut in the menu, its submenus
// included.
std::shared_ptr<Win32MenuItem> find_shortcut(const Win32MenuItem& menu, UINT virtual_key, std::uint8_t modifiers,
                                             int depth = 0) {
  if (depth > 64) return nullptr;
  for (const auto& child : menu.children()) {
    if (!child->enabled() || !child->shown()) continue;
    if (child->holds_items()) {
      if (auto found = find_shortcut(*child, virtual_key, modifiers, depth + 1)) return found;
      continue;
    }
    auto shortcut = child->registered_shortcut();
    if (shortcut && shortcut->modifiers == modifiers && virtual_key_of(shortcut->key) == virtual_key) return child;
  }
  return nullptr;
}

}  // namespace

UINT virtual_key_of(const std::string& key) {
  static const std::map<std::string, UINT, std::less<>> kNamed = {
      {"Space", VK_SPACE},   {"Tab", VK_TAB},         {"Enter", VK_RETURN},        {"Escape", VK_ESCAPE},
      {"Backspace", VK_BACK}, {"Delete", VK_DELETE},  {"Insert", VK_INSERT},       {"Home", VK_HOME},
      {"End", VK_END},       {"PageUp", VK_PRIOR},    {"PageDown", VK_NEXT},       {"Up", VK_UP},
      {"Down", VK_DOWN},     {"Left", VK_LEFT},       {"Right", VK_RIGHT},         {"PrintScreen", VK_SNAPSHOT},
  };
  if (auto it = kNamed.find(key); it != kNamed.end()) return it->second;
  if (key.size() == 1) {
    char c = key[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
    // Punctuation sits where the keyboard layout puts it.
    SHORT scan = VkKeyScanW(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return scan == -1 ? 0 : LOBYTE(scan);
  }
  if (key.size() == 4 && key.starts_with("Num") && key[3] >= '0' && key[3] <= '9') {
    return VK_NUMPAD0 + static_cast<UINT>(key[3] - '0');
  }
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return 0;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return VK_F1 + static_cast<UINT>(number - 1);
  }
  return 0;
}

bool dispatch_menu_command(HWND window, UINT command_id) {
  try {
    auto it = commands().find(command_id);
    if (it == commands().end()) return false;
    auto item = it->second.lock();
    if (!item || !item->enabled()) return false;
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    item->activated(root ? root : window);
    return true;
  } catch (const std::exception& error) {
    OutputDebugStringW(to_wide_lossy(std::string("a menu item's action failed: ") + error.what() + "\n").c_str());
    return true;
  } catch (...) {
    OutputDebugStringW(L"a menu item's action failed\n");
    return true;
  }
}

bool dispatch_menu_shortcut(HWND window, UINT virtual_key, std::uint8_t modifiers) {
  try {
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    auto bar = menu_bars().find(root);
    if (bar == menu_bars().end()) return false;
    auto item = find_shortcut(*bar->second.menu, virtual_key, modifiers);
    if (!item) return false;
    item->activated(root);
    return true;
  } catch (...) {
    OutputDebugStringW(L"a menu shortcut's action failed\n");
    return true;
  }
}

std::uint8_t held_modifiers() {
  std::uint8_t modifiers = 0;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= kModifierCtrl;
  if (GetKeyState(VK_MENU) < 0) modifiers |= kModifierAlt;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= kModifierShift;
  if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) modifiers |= kModifierSuper;
  return modifiers;
}

bool translate_menu_accelerator(const MSG& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  return dispatch_menu_shortcut(message.hwnd, static_cast<UINT>(message.wParam), held_modifiers());
}

void set_edit_command_handler(EditCommandHandler handler) { edit_command_handler() = std::move(handler); }

}  // namespace halvo::shell::win32

// --- The interface -------------------------------------------------------------

namespace halvo::shell {

using win32::Win32MenuItem;

std::shared_ptr<MenuItem> create_menu_item(MenuItemOptions options) {
  auto item = std::make_shared<Win32MenuItem>(std::move(options));
  item->register_command();
  return item;
}

Result<void> popup_menu(Window& window, const std::shared_ptr<MenuItem>& menu, std::optional<MenuPosition> at) {
  auto impl = std::dynamic_pointer_cast<Win32MenuItem>(menu);
  if (!impl || !impl->holds_items()) return Error{"only a menu or a submenu can pop up"};
  HWND hwnd = win32::native_handle(window);
  if (!hwnd || !IsWindow(hwnd)) return Error{"the window is closed"};
  if (!IsWindowVisible(hwnd)) return Error{"the window is not shown"};

  POINT point{};
  if (at) {
    double scale = at->physical ? 1.0 : double(win32::dpi_for_window(hwnd)) / win32::kBaseDpi;
    point = {win32::to_coordinate(at->x * scale), win32::to_coordinate(at->y * scale)};
    if (!ClientToScreen(hwnd, &point)) return win32::last_error();
  } else if (!GetCursorPos(&point)) {
    return win32::last_error();
  }

  HMENU popup = CreatePopupMenu();
  if (!popup) return win32::last_error();
  win32::watch(hwnd, window);
  win32::View& root = impl->make_root(popup);
  // The menu closes properly on a click elsewhere only while its owner is
  // the foreground window; the posted message lets a second pop-up open
  // at once after this one.
  SetForegroundWindow(hwnd);
  // Returns when the menu closes; the chosen item's WM_COMMAND is posted
  // to the window and reaches the item through the subclass.
  BOOL shown = TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, point.x, point.y, hwnd, nullptr);
  DWORD error = shown ? 0 : GetLastError();
  PostMessageW(hwnd, WM_NULL, 0, 0);
  impl->destroy_view(root);
  if (!shown) return Error{"the menu could not be shown: " + win32::error_text(error)};
  return {};
}

Result<std::shared_ptr<MenuItem>> set_window_menu(Window& window, std::shared_ptr<MenuItem> menu) {
  auto impl = std::dynamic_pointer_cast<Win32MenuItem>(menu);
  if (menu && (!impl || impl->kind() != MenuItemKind::Menu)) return Error{"only a menu can be a menu bar"};
  HWND hwnd = win32::native_handle(window);
  if (!hwnd || !IsWindow(hwnd)) return Error{"the window is closed"};
  if (!impl) {
    std::shared_ptr<MenuItem> replaced = win32::remove_menu_bar(hwnd);
    DrawMenuBar(hwnd);
    return replaced;
  }

  HMENU bar = CreateMenu();
  if (!bar) return win32::last_error();
  win32::View& root = impl->make_root(bar);
  // The new bar takes the old one's place; the old one's menu is then no
  // longer the window's and goes with its view.
  if (!SetMenu(hwnd, bar)) {
    auto error = win32::last_error();
    impl->destroy_view(root);
    return error;
  }
  std::shared_ptr<MenuItem> replaced;
  if (auto old = win32::menu_bars().find(hwnd); old != win32::menu_bars().end()) {
    win32::MenuBar previous = std::move(old->second);
    win32::menu_bars().erase(old);
    previous.menu->destroy_view(*previous.view);
    replaced = std::move(previous.menu);
  }
  win32::menu_bars()[hwnd] = win32::MenuBar{impl, &root};
  win32::watch(hwnd, window);
  DrawMenuBar(hwnd);
  return replaced;
}

}  // namespace halvo::shell
