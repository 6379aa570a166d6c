// The display's monitors and the pointer from User32. The program declares
// itself per-monitor DPI aware in its manifest, so the rectangles the system
// reports are physical pixels already; the scale is the monitor's DPI over
// 96, asked of shcore.dll where it exists (Windows 8.1 and later) and taken
// from the system DPI elsewhere.
#include <windows.h>

#include <cmath>
#include <cstdint>

#include "shell/win32/com_ptr.hpp"
#include "shell/monitor.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

constexpr double kBaseDpi = 96;

// shcore's GetDpiForMonitor, looked up once: it is not on every system the
// program starts on, and linking it would keep the program from starting.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int /* MDT_EFFECTIVE_DPI */, UINT*, UINT*);

GetDpiForMonitorFn dpi_for_monitor() {
  static const win32::LibraryPtr library(LoadLibraryW(L"shcore.dll"));
  static const auto function =
      library ? reinterpret_cast<GetDpiForMonitorFn>(
                    reinterpret_cast<void*>(GetProcAddress(library.get(), "GetDpiForMonitor")))
              : nullptr;
  return function;
}

UINT system_dpi() {
  HDC screen = GetDC(nullptr);
  if (!screen) return static_cast<UINT>(kBaseDpi);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : static_cast<UINT>(kBaseDpi);
}

double scale_of(HMONITOR monitor) {
  UINT dpi_x = 0, dpi_y = 0;
  if (auto function = dpi_for_monitor(); function && SUCCEEDED(function(monitor, 0, &dpi_x, &dpi_y)) && dpi_x > 0) {
    return dpi_x / kBaseDpi;
  }
  return system_dpi() / kBaseDpi;
}

PhysicalRect physical_rect(const RECT& rect) {
  auto length = [](LONG from, LONG to) { return to > from ? static_cast<std::uint32_t>(to - from) : 0u; };
  return {{rect.left, rect.top}, {length(rect.left, rect.right), length(rect.top, rect.bottom)}};
}

struct Described {
  Monitor monitor;
  bool primary = false;
};

std::optional<Described> describe(HMONITOR handle) {
  if (!handle) return std::nullopt;
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(handle, &info)) return std::nullopt;
  Described out;
  // The system names the connector ("\\.\DISPLAY1"); models are named only
  // by the display device list, whose texts are generic on most systems.
  if (info.szDevice[0]) out.monitor.name = win32::to_utf8(info.szDevice);
  out.monitor.scale_factor = scale_of(handle);
  out.monitor.bounds = physical_rect(info.rcMonitor);
  out.monitor.work_area = physical_rect(info.rcWork);
  out.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  return out;
}

BOOL CALLBACK collect(HMONITOR handle, HDC, LPRECT, LPARAM data) {
  // No exception may leave this callback: a failed allocation ends the
  // enumeration with what was found so far.
  try {
    if (auto described = describe(handle)) reinterpret_cast<std::vector<Described>*>(data)->push_back(*described);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

std::vector<Described> all_monitors() {
  std::vector<Described> out;
  EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace

std::vector<Monitor> monitors() {
  std::vector<Monitor> out;
  for (auto& described : all_monitors()) out.push_back(std::move(described.monitor));
  return out;
}

std::optional<Monitor> primary_monitor() {
  for (auto& described : all_monitors()) {
    if (described.primary) return std::move(described.monitor);
  }
  return std::nullopt;
}

std::optional<Monitor> monitor_at(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // Screen coordinates are 32-bit; a point outside that range is on none.
  double px = std::floor(x), py = std::floor(y);
  if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX) return std::nullopt;
  POINT point{static_cast<LONG>(px), static_cast<LONG>(py)};
  auto described = describe(MonitorFromPoint(point, MONITOR_DEFAULTTONULL));
  if (!described) return std::nullopt;
  return std::move(described->monitor);
}

std::optional<PhysicalPosition> cursor_position() {
  POINT point{};
  if (!GetCursorPos(&point)) return std::nullopt;
  return PhysicalPosition{point.x, point.y};
}

}  // namespace halvo::shell
