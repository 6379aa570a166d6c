// What a window reports about itself, in physical pixels (the process is
// per-monitor DPI aware, so the system's rectangles are physical already).
#include "shell/win32/dpi_awareness.hpp"
#include "shell/monitor.hpp"
#include "shell/win32/title_bar.hpp"
#include "shell/win32/window.hpp"

namespace halvo::shell::win32 {
namespace {

std::uint32_t length(LONG from, LONG to) { return to > from ? static_cast<std::uint32_t>(to - from) : 0u; }

LONG_PTR style_of(HWND hwnd) { return GetWindowLongPtrW(hwnd, GWL_STYLE); }
LONG_PTR ex_style_of(HWND hwnd) { return GetWindowLongPtrW(hwnd, GWL_EXSTYLE); }

}  // namespace

PhysicalPosition Win32Window::inner_position() const {
  if (!hwnd_) return {};
  POINT origin{0, 0};
  ClientToScreen(hwnd_, &origin);
  return {origin.x, origin.y};
}

PhysicalPosition Win32Window::outer_position() const {
  RECT rect{};
  if (!hwnd_ || !GetWindowRect(hwnd_, &rect)) return {};
  return {rect.left, rect.top};
}

PhysicalSize Win32Window::inner_size() const {
  RECT rect{};
  if (!hwnd_ || !GetClientRect(hwnd_, &rect)) return {};
  return {length(rect.left, rect.right), length(rect.top, rect.bottom)};
}

PhysicalSize Win32Window::outer_size() const {
  RECT rect{};
  if (!hwnd_ || !GetWindowRect(hwnd_, &rect)) return {};
  return {length(rect.left, rect.right), length(rect.top, rect.bottom)};
}

double Win32Window::scale_factor() const {
  if (!hwnd_) return 0;
  return static_cast<double>(dpi_for_window(hwnd_)) / kBaseDpi;
}

// The window's own theme where it has one, else the desktop's preference
// as last seen (the theme change message keeps it current).
Theme Win32Window::theme() const {
  if (requested_.theme) return *requested_.theme;
  bool dark = last_dark_.value_or(prefers_dark(read_theme_facts()));
  return dark ? Theme::Dark : Theme::Light;
}

// The monitor module describes monitors by a point; the top left corner of
// the monitor the system picks lies on that monitor.
std::optional<Monitor> Win32Window::current_monitor() const {
  if (!hwnd_) return std::nullopt;
  HMONITOR monitor = MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return monitor_at(info.rcMonitor.left, info.rcMonitor.top);
}

bool Win32Window::flag(WindowFlag flag) const {
  if (!hwnd_) return false;
  switch (flag) {
    case WindowFlag::Maximized:
      return IsZoomed(hwnd_) != FALSE;
    case WindowFlag::Minimized:
      return IsIconic(hwnd_) != FALSE;
    case WindowFlag::Fullscreen:
      return requested_.fullscreen;
    case WindowFlag::Focused:
      return GetForegroundWindow() == hwnd_;
    case WindowFlag::Visible:
      return IsWindowVisible(hwnd_) != FALSE;
    case WindowFlag::Decorated:
      return (style_of(hwnd_) & WS_CAPTION) == WS_CAPTION;
    case WindowFlag::Resizable:
      return (style_of(hwnd_) & WS_THICKFRAME) != 0;
    case WindowFlag::Maximizable:
      return (style_of(hwnd_) & WS_MAXIMIZEBOX) != 0;
    case WindowFlag::Minimizable:
      return (style_of(hwnd_) & WS_MINIMIZEBOX) != 0;
    case WindowFlag::Closable:
      return requested_.closable;
    case WindowFlag::Enabled:
      return IsWindowEnabled(hwnd_) != FALSE;
    case WindowFlag::AlwaysOnTop:
      return (ex_style_of(hwnd_) & WS_EX_TOPMOST) != 0;
    case WindowFlag::AlwaysOnBottom:
      return requested_.always_on_bottom;
    case WindowFlag::SkipTaskbar:
      return (ex_style_of(hwnd_) & WS_EX_TOOLWINDOW) != 0;
    case WindowFlag::Focusable:
      return (ex_style_of(hwnd_) & WS_EX_NOACTIVATE) == 0;
    case WindowFlag::VisibleOnAllWorkspaces:
      return requested_.on_all_workspaces;
  }
  return false;
}

}  // namespace halvo::shell::win32
