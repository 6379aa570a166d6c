// DPI awareness of the process, and per-window DPI, with the functions each
// system has.
#include "shell/win32/dpi_awareness.hpp"

#include <mutex>

#include "shell/win32/com_ptr.hpp"

namespace halvo::shell::win32 {
namespace {

// Finds the DPI functions at run time and falls back to older ones where a lookup gives null. At
// startup the found functions are wrapped into a set of calls, and the first one present is used
// to set the process's awareness. The window helpers keep their own looked-up pointers in statics,
// so each lookup runs once.
template <class Function>
Function lookup(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

HMODULE user32() { return GetModuleHandleW(L"user32.dll"); }

// Per-monitor awareness as shcore numbers it (PROCESS_PER_MONITOR_DPI_AWARE).
constexpr int kPerMonitorAware = 2;

}  // namespace

void apply_dpi_awareness(const DpiAwarenessCalls& calls) {
  if (calls.set_context) {
    // A system can have this function yet reject the v2 value, hence the second try with the older
    // context.
    if (!calls.set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
      calls.set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    }
  } else if (calls.set_awareness) {
    calls.set_awareness(kPerMonitorAware);
  } else if (calls.set_aware) {
    calls.set_aware();
  }
}

DpiAwarenessCalls system_dpi_awareness_calls() {
  DpiAwarenessCalls calls;
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using SetAwareness = HRESULT(WINAPI*)(int);
  using SetAware = BOOL(WINAPI*)();
  // A null lookup leaves the member empty, which is how apply_dpi_awareness knows to move on.
  if (auto set_context = lookup<SetContext>(user32(), "SetProcessDpiAwarenessContext")) {
    calls.set_context = [set_context](DPI_AWARENESS_CONTEXT context) { return set_context(context) != FALSE; };
  }
  // shcore stays loaded for the process: the awareness is set once.
  static const LibraryPtr shcore(LoadLibraryW(L"shcore.dll"));
  if (auto set_awareness = lookup<SetAwareness>(shcore.get(), "SetProcessDpiAwareness")) {
    calls.set_awareness = [set_awareness](int level) { set_awareness(level); };
  }
  if (auto set_aware = lookup<SetAware>(user32(), "SetProcessDPIAware")) {
    calls.set_aware = [set_aware] { set_aware(); };
  }
  return calls;
}

void make_process_dpi_aware() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has finished.
  std::call_once(once, [] { apply_dpi_awareness(system_dpi_awareness_calls()); });
}

UINT dpi_for_window(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto get_dpi = lookup<GetDpiForWindowFn>(user32(), "GetDpiForWindow");
  if (get_dpi && window) {
    // Zero means the handle was not valid; the screen's DPI then answers instead.
    if (UINT dpi = get_dpi(window)) return dpi;
  }
  HDC screen = GetDC(nullptr);
  if (!screen) return kBaseDpi;
  // Pixels per logical inch: 144 at 150% scaling, since 96 is 100%.
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

RECT outer_rect_for_client(RECT client, DWORD style, DWORD ex_style, bool has_menu, UINT dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = lookup<AdjustForDpi>(user32(), "AdjustWindowRectExForDpi");
  RECT rect = client;
  if (adjust_for_dpi && adjust_for_dpi(&rect, style, has_menu, ex_style, dpi)) return rect;
  // Start again from the client area, in case the failed call changed rect.
  rect = client;
  // This older call takes no DPI, so the dpi argument has no effect here.
  AdjustWindowRectEx(&rect, style, has_menu, ex_style);
  return rect;
}

}  // namespace halvo::shell::win32
