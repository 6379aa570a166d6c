// A window's messages: its events for the event handler (sizes and
// positions in physical pixels), its size limits, its web view host's size
// and the menu commands its menus send.
#include <algorithm>
#include <cwchar>

#include "shell/win32/dpi_awareness.hpp"
#include "shell/win32/menu.hpp"
#include "shell/win32/title_bar.hpp"
#include "shell/win32/window.hpp"


namespace halvo::shell::win32 {
namespace {

// The single place where menu commands leave the window.
bool forward_menu_command(HWND hwnd, UINT id) { return dispatch_menu_command(hwnd, id); }

LONG clamp_long(std::uint32_t value) { return static_cast<LONG>(std::min<std::uint32_t>(value, 0x3FFFFFFF)); }

}  // namespace

LRESULT Win32Window::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  bool handled = false;
  guarded("a window message", [&] {
    switch (message) {
      case WM_SIZE:
        if (hwnd_) on_size();
        break;
      case WM_MOVE: {
        RECT rect{};
        if (!GetWindowRect(hwnd, &rect)) break;
        PhysicalPosition position{rect.left, rect.top};
        if (position == last_position_) break;
        last_position_ = position;
        WindowEvent moved{WindowEvent::Kind::Moved};
        moved.x = position.x;
        moved.y = position.y;
        report(moved);
        break;
      }
      case WM_CLOSE:
        // True keeps the window: a page listening for the request closes it
        // itself.
        if (!report({WindowEvent::Kind::CloseRequested})) DestroyWindow(hwnd);
        handled = true;
        break;
      case kDestroyWindowMessage:
        DestroyWindow(hwnd);
        handled = true;
        break;
      case WM_DESTROY:
        on_destroy();
        handled = true;
        break;
      case WM_ACTIVATE:
        report({LOWORD(wparam) == WA_INACTIVE ? WindowEvent::Kind::Blurred : WindowEvent::Kind::Focused});
        break;
      case WM_DPICHANGED: {
        // The system suggests where the window goes at the new scale.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        WindowEvent event{WindowEvent::Kind::ScaleChanged};
        event.scale_factor = static_cast<double>(HIWORD(wparam)) / kBaseDpi;
        PhysicalSize inner = inner_size();
        event.width = inner.width;
        event.height = inner.height;
        report(event);
        handled = true;
        break;
      }
      case WM_SETTINGCHANGE: {
        const auto* area = reinterpret_cast<const wchar_t*>(lparam);
        if (!area || std::wcscmp(area, L"ImmersiveColorSet") != 0) break;
        apply_title_bar(hwnd, requested_.theme, true);
        if (requested_.theme) break;  // its own theme does not follow the desktop
        bool desktop_dark = prefers_dark(read_theme_facts());
        if (last_dark_ == desktop_dark) break;
        last_dark_ = desktop_dark;
        WindowEvent event{WindowEvent::Kind::ThemeChanged};
        event.dark = desktop_dark;
        report(event);
        break;
      }
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        if (requested_.min_size) {
          RECT outer = outer_rect_for_inner(*requested_.min_size);
          info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, outer.right - outer.left);
          info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, outer.bottom - outer.top);
        }
        if (requested_.max_size) {
          PhysicalSize max{static_cast<std::uint32_t>(clamp_long(requested_.max_size->width)),
                           static_cast<std::uint32_t>(clamp_long(requested_.max_size->height))};
          RECT outer = outer_rect_for_inner(max);
          info->ptMaxTrackSize.x = std::min<LONG>(info->ptMaxTrackSize.x, outer.right - outer.left);
          info->ptMaxTrackSize.y = std::min<LONG>(info->ptMaxTrackSize.y, outer.bottom - outer.top);
        }
        handled = true;
        break;
      }
      case WM_WINDOWPOSCHANGING:
        if (requested_.always_on_bottom) {
          auto* position = reinterpret_cast<WINDOWPOS*>(lparam);
          position->hwndInsertAfter = HWND_BOTTOM;
        }
        break;
      case WM_COMMAND:
        // Menus and accelerators; a control's notification carries its window.
        if (lparam == 0 && forward_menu_command(hwnd, LOWORD(wparam))) handled = true;
        break;
      case WM_MENUCOMMAND: {
        UINT id = GetMenuItemID(reinterpret_cast<HMENU>(lparam), static_cast<int>(wparam));
        if (id != static_cast<UINT>(-1) && forward_menu_command(hwnd, id)) handled = true;
        break;
      }
      default:
        break;
    }
  });
  return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32Window::on_size() {
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) return;
  if (host_) {
    MoveWindow(host_, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
  }
  // A minimised window has no client area to speak of: its size is kept.
  if (IsIconic(hwnd_)) return;
  PhysicalSize size{static_cast<std::uint32_t>(client.right - client.left),
                    static_cast<std::uint32_t>(client.bottom - client.top)};
  if (size == last_size_) return;
  last_size_ = size;
  WindowEvent resized{WindowEvent::Kind::Resized};
  resized.width = size.width;
  resized.height = size.height;
  report(resized);
}

void Win32Window::on_destroy() {
  hwnd_ = nullptr;
  host_ = nullptr;
  // The loop's count of open windows first, as its exit request only asks
  // to stop; then the window's own handler.
  if (auto on_destroyed = std::move(on_destroyed_)) guarded("the window's destroy handler", on_destroyed);
  report({WindowEvent::Kind::Destroyed});
}

}  // namespace halvo::shell::win32
