// Changing a window: its states and settings, size, limits, position,
// focus and attention, in physical pixels.
#include <algorithm>

#include "shell/win32/window.hpp"

namespace halvo::shell::win32 {
namespace {

constexpr UINT kQuiet = SWP_NOZORDER | SWP_NOACTIVATE;
// A change of style takes effect once the frame is recomputed.
constexpr UINT kFrameChanged = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

void change_style(HWND hwnd, int index, LONG_PTR bits, bool on) {
  LONG_PTR style = GetWindowLongPtrW(hwnd, index);
  LONG_PTR changed = on ? (style | bits) : (style & ~bits);
  if (changed == style) return;
  SetWindowLongPtrW(hwnd, index, changed);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kFrameChanged);
}

// Puts the window over its monitor's whole area without a frame, or back
// where it was.
void set_fullscreen(Win32Window& window, bool on) {
  HWND hwnd = window.hwnd();
  auto& requested = window.requested();
  if (on == requested.fullscreen) return;
  if (on) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info)) return;
    requested.saved_style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    requested.saved_ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    GetWindowRect(hwnd, &requested.saved_rect);
    requested.fullscreen = true;
    SetWindowLongPtrW(hwnd, GWL_STYLE, (requested.saved_style & ~(WS_CAPTION | WS_THICKFRAME)) | WS_POPUP);
    const RECT& area = info.rcMonitor;
    SetWindowPos(hwnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
  } else {
    requested.fullscreen = false;
    SetWindowLongPtrW(hwnd, GWL_STYLE, requested.saved_style);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, requested.saved_ex_style);
    const RECT& rect = requested.saved_rect;
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
  }
}

// Applies the size limits now, as the next resize would.
void enforce_limits(HWND hwnd) {
  RECT rect{};
  if (!GetWindowRect(hwnd, &rect)) return;
  SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, kQuiet | SWP_NOMOVE);
}

}  // namespace

void Win32Window::set_flag(WindowFlag flag, bool on) {
  HWND hwnd = hwnd_;
  if (!hwnd) return;
  switch (flag) {
    case WindowFlag::Maximized:
      ShowWindow(hwnd, on ? SW_MAXIMIZE : SW_RESTORE);
      return;
    case WindowFlag::Minimized:
      // Restoring a window that is not minimised would take a maximised
      // one back to its normal size; from minimised it returns to what it was.
      if (on) {
        ShowWindow(hwnd, SW_MINIMIZE);
      } else if (IsIconic(hwnd)) {
        ShowWindow(hwnd, SW_RESTORE);
      }
      return;
    case WindowFlag::Fullscreen:
      return set_fullscreen(*this, on);
    case WindowFlag::Focused:
      return;
    case WindowFlag::Visible:
      ShowWindow(hwnd, on ? SW_SHOW : SW_HIDE);
      if (host_) ShowWindow(host_, on ? SW_SHOW : SW_HIDE);
      return;
    case WindowFlag::Decorated: {
      LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
      style = on ? ((style & ~WS_POPUP) | WS_CAPTION) : ((style & ~WS_CAPTION) | WS_POPUP);
      SetWindowLongPtrW(hwnd, GWL_STYLE, style);
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kFrameChanged);
      return;
    }
    case WindowFlag::Resizable:
      return change_style(hwnd, GWL_STYLE, WS_THICKFRAME, on);
    case WindowFlag::Maximizable:
      return change_style(hwnd, GWL_STYLE, WS_MAXIMIZEBOX, on);
    case WindowFlag::Minimizable:
      return change_style(hwnd, GWL_STYLE, WS_MINIMIZEBOX, on);
    case WindowFlag::Closable:
      requested_.closable = on;
      EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
      return;
    case WindowFlag::Enabled:
      EnableWindow(hwnd, on);
      return;
    case WindowFlag::AlwaysOnTop:
      if (on) requested_.always_on_bottom = false;
      SetWindowPos(hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return;
    case WindowFlag::AlwaysOnBottom:
      requested_.always_on_bottom = on;
      if (on) {
        SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      return;
    case WindowFlag::SkipTaskbar: {
      // The taskbar reads the style when the window is shown again.
      bool visible = IsWindowVisible(hwnd);
      if (visible) ShowWindow(hwnd, SW_HIDE);
      change_style(hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW, on);
      if (visible) ShowWindow(hwnd, SW_SHOWNA);
      return;
    }
    case WindowFlag::Focusable:
      return change_style(hwnd, GWL_EXSTYLE, WS_EX_NOACTIVATE, !on);
    case WindowFlag::VisibleOnAllWorkspaces:
      // The system's virtual desktops offer programs no such setting: the
      // request is kept and reported.
      requested_.on_all_workspaces = on;
      return;
  }
}

void Win32Window::set_inner_size(PhysicalSize size) {
  if (!hwnd_) return;
  RECT outer = outer_rect_for_inner(size);
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, kQuiet | SWP_NOMOVE);
}

void Win32Window::set_min_inner_size(std::optional<PhysicalSize> size) {
  if (!hwnd_) return;
  requested_.min_size = size;
  enforce_limits(hwnd_);
}

void Win32Window::set_max_inner_size(std::optional<PhysicalSize> size) {
  if (!hwnd_) return;
  requested_.max_size = size;
  enforce_limits(hwnd_);
}

void Win32Window::set_outer_position(PhysicalPosition position) {
  if (hwnd_) SetWindowPos(hwnd_, nullptr, position.x, position.y, 0, 0, kQuiet | SWP_NOSIZE);
}

void Win32Window::center() {
  if (!hwnd_) return;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  RECT rect{};
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info) || !GetWindowRect(hwnd_, &rect)) {
    return;
  }
  const RECT& area = info.rcWork;
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, kQuiet | SWP_NOSIZE);
}

void Win32Window::focus() {
  if (!hwnd_) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  if (!IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
}

// Posted: the caller may be a handler of this window's own messages, and
// the web view goes with its window.
void Win32Window::destroy() {
  if (!hwnd_) return;
  PostMessageW(hwnd_, kDestroyWindowMessage, 0, 0);
}

// Posted rather than sent: the move runs its own loop until the button is
// released, which must not happen inside the caller.
void Win32Window::start_dragging() {
  if (!hwnd_) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  ReleaseCapture();
  PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void Win32Window::request_user_attention(std::optional<UserAttention> attention) {
  if (!hwnd_) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd_;
  if (!attention) {
    flash.dwFlags = FLASHW_STOP;
  } else if (*attention == UserAttention::Critical) {
    // Until the window comes to the front.
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  } else {
    flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  }
  FlashWindowEx(&flash);
}

}  // namespace halvo::shell::win32
