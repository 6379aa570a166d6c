// Top-level windows built from window records, each with a child window
// that holds its web view. The system window keeps its shell window alive
// until it is destroyed, as a desktop window outlives the code that made it.
#include "shell/win32/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>

#include "shell/win32/dpi_awareness.hpp"
#include "shell/win32/native_window.hpp"
#include "shell/win32/text.hpp"
#include "shell/win32/title_bar.hpp"

namespace halvo::shell::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"HalvoConnectWindow";
constexpr wchar_t kHostClass[] = L"HalvoConnectWebViewHost";

// The system window's hold on its shell window, from WM_NCCREATE to
// WM_NCDESTROY.
using Holder = std::shared_ptr<Win32Window>;

// Null before WM_NCCREATE has stored the holder and again once WM_NCDESTROY has cleared it; the
// window procedure leaves such messages to the system.
Holder* holder_of(HWND hwnd) { return reinterpret_cast<Holder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Ties the shell window's life to the system window's. CreateWindowExW passes the holder in at
// WM_NCCREATE, messages in between go to handle_message, and WM_NCDESTROY, the last message a
// window gets, gives the holder up.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* holder = static_cast<Holder*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder));
    (*holder)->attach(hwnd);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  Holder* holder = holder_of(hwnd);
  if (!holder) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    // Cleared before the default handling, so nothing can reach the holder through the window any
    // more. Deleting it may destroy the shell window, which is why it comes last.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
    delete holder;
    return result;
  }
  // Keeps the window alive while it handles its message, whatever the
  // handler does with it.
  Holder self = *holder;
  return self->handle_message(hwnd, message, wparam, lparam);
}

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

bool register_classes() {
  // Registering a class name twice fails, so it is done once and the result kept: a failure is
  // remembered as well, and every later call returns it.
  static const bool registered = [] {
    WNDCLASSEXW window{};
    window.cbSize = sizeof window;
    window.style = CS_HREDRAW | CS_VREDRAW;
    window.lpfnWndProc = window_procedure;
    window.hInstance = instance();
    window.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system color stands in for a brush as its index plus one, so that index 0 is not taken for
    // no brush.
    window.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window.lpszClassName = kWindowClass;
    WNDCLASSEXW host{};
    host.cbSize = sizeof host;
    // The host handles no messages of its own. It has no background brush either, so the system
    // does not erase it before the web view draws.
    host.lpfnWndProc = DefWindowProcW;
    host.hInstance = instance();
    host.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    host.lpszClassName = kHostClass;
    return RegisterClassExW(&window) != 0 && RegisterClassExW(&host) != 0;
  }();
  return registered;
}

// Casting a double that int cannot hold is undefined, so the value is clamped first. Stopping at
// half the range leaves room for later sums, such as a frame added to a size.
int to_int(double value) {
  return static_cast<int>(std::clamp(std::round(value), double(std::numeric_limits<int>::min() / 2),
                                     double(std::numeric_limits<int>::max() / 2)));
}

// The product is a double and is rounded only at the end. With a base of 96, a length of 800 at
// 144 DPI gives 1200.
int scaled(double logical, UINT dpi) { return to_int(logical * dpi / kBaseDpi); }

// WS_VISIBLE is left out, so the window is created hidden and make_window shows it once size, icon
// and title bar are in place. The maximize box needs a resizable window as well as its own
// setting.
DWORD style_for(const WindowConfig& config) {
  DWORD style = WS_CLIPCHILDREN | WS_SYSMENU;
  style |= config.decorations ? WS_CAPTION : WS_POPUP;
  if (config.resizable) style |= WS_THICKFRAME;
  if (config.maximizable && config.resizable) style |= WS_MAXIMIZEBOX;
  if (config.minimizable) style |= WS_MINIMIZEBOX;
  return style;
}

DWORD ex_style_for(const WindowConfig& config) {
  DWORD ex_style = 0;
  if (config.always_on_top) ex_style |= WS_EX_TOPMOST;
  // A tool window gets no taskbar button.
  if (config.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  if (!config.focusable) ex_style |= WS_EX_NOACTIVATE;
  return ex_style;
}

// Logical limits of the record, as physical inner sizes at `dpi`.
std::optional<PhysicalSize> limit(std::optional<double> width, std::optional<double> height, UINT dpi,
                                  std::uint32_t unset) {
  // With neither side given there is no limit at all. With one given, the other takes `unset`,
  // which has to be harmless for its use: a minimum width of 400 at scale 1 gives 400 by 0, and a
  // maximum uses the largest 32-bit value.
  if (!width && !height) return std::nullopt;
  auto side = [&](std::optional<double> value) {
    return value ? static_cast<std::uint32_t>(std::max(scaled(*value, dpi), 0)) : unset;
  };
  return PhysicalSize{side(width), side(height)};
}

}  // namespace

// Stops exceptions here, because callbacks run from inside window messages and nothing may be
// thrown through the system's own frames. The failure is only printed; a caller that needs to know
// sets a variable in `body`, as report does.
void guarded(const char* what, const std::function<void()>& body) noexcept {
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "halvo-connect: %s failed: %s\n", what, error.what());
  } catch (...) {
    std::fprintf(stderr, "halvo-connect: %s failed\n", what);
  }
}

Win32Window::Win32Window(std::string label) : label_(std::move(label)) {}

// The system window held this object until it was destroyed, so nothing of
// it is left here.
Win32Window::~Win32Window() = default;

std::string Win32Window::title() const {
  if (!hwnd_) return {};
  int length = GetWindowTextLengthW(hwnd_);
  // One more than the length, for the NUL that GetWindowTextW writes. The count it returns leaves
  // the NUL out and may be smaller than the length asked for, so the text is cut to it afterwards.
  std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
  int copied = GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return to_utf8(text);
}

void Win32Window::set_title(const std::string& title) {
  if (hwnd_) SetWindowTextW(hwnd_, to_wide_lossy(title).c_str());
}

// Posted, as the close button's request is: the handler runs from the
// message loop, never inside the caller.
void Win32Window::close() {
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// True only when the handler asks to keep the window open on a close request; its answer to other
// events is ignored. If it throws, keep_open is still false, so a broken handler cannot keep the
// window from closing.
bool Win32Window::report(const WindowEvent& event) {
  if (!handler_) return false;
  bool keep_open = false;
  guarded("the window's event handler", [&] { keep_open = handler_(event); });
  return keep_open && event.kind == WindowEvent::Kind::CloseRequested;
}

// Reads the styles from the living window, so changes made since its creation count. The result
// usually starts left of and above zero, where the frame lies, so only its width and height are of
// use as a size.
RECT Win32Window::outer_rect_for_inner(PhysicalSize inner) const {
  RECT client{0, 0, static_cast<LONG>(inner.width), static_cast<LONG>(inner.height)};
  if (!hwnd_) return client;
  auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  return outer_rect_for_client(client, style, ex_style, GetMenu(hwnd_) != nullptr, dpi_for_window(hwnd_));
}

IconPtr icon_from_rgba(const RgbaIcon& icon) {
  // The 4096 limit keeps the pixel data within 64 MiB, and the byte count must match exactly
  // because the copy loop trusts it. The width is widened before multiplying so that the product
  // is not computed in 32 bits.
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
      icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  BitmapPtr color(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  // The bitmap wants blue first, as the masks above say, so red and blue change places: red 10,
  // green 20, blue 30, alpha 255 is stored as 30, 20, 10, 255. Rows of 32-bit pixels have no
  // padding, so one running index covers the image.
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    out[i + 0] = icon.rgba[i + 2];
    out[i + 1] = icon.rgba[i + 1];
    out[i + 2] = icon.rgba[i + 0];
    out[i + 3] = icon.rgba[i + 3];
  }
  // GDI may hold calls back in a batch; flushing completes them before the bitmap is used further.
  GdiFlush();
  // The alpha channel decides what shows; the mask only has to exist.
  BitmapPtr mask(CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1, nullptr));
  if (!mask) return nullptr;
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = color.get();
  // The icon takes copies of both bitmaps.
  return IconPtr(CreateIconIndirect(&info));
}

void Win32Window::set_icon(const RgbaIcon& icon) {
  if (!hwnd_) return;
  IconPtr big = icon_from_rgba(icon);
  IconPtr small = icon_from_rgba(icon);
  // Both are made before either is sent, so a failure leaves the window with the icons it had.
  if (!big || !small) return;
  // WM_SETICON does not take ownership of the icon, so the members keep both handles alive for as
  // long as the window uses them.
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  // The window uses the new ones now; the old ones may go.
  big_icon_ = std::move(big);
  small_icon_ = std::move(small);
}

Result<std::shared_ptr<Win32Window>> make_window(const WindowConfig& config, const RgbaIcon* icon,
                                                 std::function<void()> on_destroyed) {
  if (!register_classes()) return last_error();
  auto title = to_wide(config.title);
  if (!title) return Error{title.error()};
  // CreateWindowExW reads the title up to its first NUL and would silently cut it there.
  if (title->find(L'\0') != std::wstring::npos) return Error{"the window title contains a NUL character"};

  auto window = std::make_shared<Win32Window>(config.label);
  auto& requested = window->requested();
  requested.theme = config.theme;
  requested.always_on_bottom = config.always_on_bottom;
  requested.on_all_workspaces = config.visible_on_all_workspaces;
  requested.closable = config.closable;

  DWORD style = style_for(config);
  DWORD ex_style = ex_style_for(config);
  // A holder of its own on the heap: from WM_NCCREATE on it belongs to the system window, and the
  // window procedure deletes it.
  auto* holder = new std::shared_ptr<Win32Window>(window);
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, title->c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance(), holder);
  if (!hwnd) {
    auto error = last_error();
    // WM_NCDESTROY released the holder if the window got as far as
    // WM_NCCREATE.
    if (!window->hwnd()) delete holder;
    return error;
  }

  HWND host = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPCHILDREN | (config.visible ? WS_VISIBLE : 0), 0,
                              0, 0, 0, hwnd, nullptr, instance(), nullptr);
  if (!host) {
    // Read before DestroyWindow, whose own calls could replace the thread's last error.
    auto error = last_error();
    DestroyWindow(hwnd);
    return error;
  }
  // Set before SetWindowPos below, which sends its size messages straight away; their handling
  // already finds the host.
  window->set_host(host);

  // The record's sizes are logical pixels: scaled by the DPI of the monitor
  // the system put the window on.
  UINT dpi = dpi_for_window(hwnd);
  requested.min_size = limit(config.min_width, config.min_height, dpi, 0);
  requested.max_size = limit(config.max_width, config.max_height, dpi, std::numeric_limits<std::int32_t>::max());
  // At least one pixel each way, even for a size of zero or less in the record.
  PhysicalSize inner{static_cast<std::uint32_t>(std::max(scaled(config.width, dpi), 1)),
                     static_cast<std::uint32_t>(std::max(scaled(config.height, dpi), 1))};
  RECT outer = window->outer_rect_for_inner(inner);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  // A position needs both coordinates; with only one given, the window stays where it was created.
  if (config.x && config.y) {
    x = scaled(*config.x, dpi);
    y = scaled(*config.y, dpi);
  } else {
    flags |= SWP_NOMOVE;
  }
  // The size is a difference, since the frame's left edge may be negative: from -8 to 808 makes
  // 816.
  SetWindowPos(hwnd, nullptr, x, y, outer.right - outer.left, outer.bottom - outer.top, flags);
  // Graying this menu entry also disables the title bar's close button.
  if (!config.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);

  if (icon) window->set_icon(*icon);
  apply_title_bar(hwnd, config.theme, false);
  window->set_last_dark(prefers_dark(read_theme_facts()));
  // Handed over only after both windows exist, so the failure paths above report through their
  // error alone and do not run the callback.
  window->set_on_destroyed(std::move(on_destroyed));
  if (config.center) window->center();
  if (config.always_on_bottom) window->set_flag(WindowFlag::AlwaysOnBottom, true);

  if (config.visible) {
    // Maximized is tested first, so `focus` only chooses between the two normal ways of showing.
    int show = config.maximized ? SW_SHOWMAXIMIZED : (config.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
  } else if (config.maximized) {
    // Shown later at its maximized place.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(hwnd, &placement)) {
      placement.showCmd = SW_HIDE;
      placement.flags |= WPF_RESTORETOMAXIMIZED;
      SetWindowPlacement(hwnd, &placement);
    }
  }
  if (config.fullscreen) window->set_flag(WindowFlag::Fullscreen, true);
  return window;
}

namespace {
// Casting the pointer gives null for another kind of window, where casting the reference would
// throw.
const Win32Window* as_win32(const Window& window) { return dynamic_cast<const Win32Window*>(&window); }
}  // namespace

HWND native_handle(const Window& window) {
  auto* win32 = as_win32(window);
  return win32 ? win32->hwnd() : nullptr;
}

// The window's handle is checked first because the host is its child and is destroyed with it, so
// a host handle alone could be stale.
HWND web_view_host(const Window& window) {
  auto* win32 = as_win32(window);
  return win32 && win32->hwnd() ? win32->host() : nullptr;
}

}  // namespace halvo::shell::win32
