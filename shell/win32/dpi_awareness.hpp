#pragma once
// The process's DPI awareness and the DPI helpers of the Windows backend.
// The newer functions are looked up at run time: older systems lack them,
// and linking them would keep the program from starting there.
#include <windows.h>

#include <functional>

namespace halvo::shell::win32 {

inline constexpr UINT kBaseDpi = 96;

// The ways of making a process DPI aware, newest first; an empty function
// is one the system does not have.
struct DpiAwarenessCalls {
  // SetProcessDpiAwarenessContext with a context value; true on success.
  std::function<bool(DPI_AWARENESS_CONTEXT)> set_context;
  // shcore's SetProcessDpiAwareness with an awareness level.
  std::function<void(int)> set_awareness;
  // SetProcessDPIAware.
  std::function<void()> set_aware;
};

// Per-monitor v2, else per-monitor through the same call; where that call
// is missing, shcore's per-monitor awareness; else system awareness. The
// results are not checked further: a process that stays unaware still runs.
void apply_dpi_awareness(const DpiAwarenessCalls& calls);

// The system's own functions, looked up in user32.dll and shcore.dll.
DpiAwarenessCalls system_dpi_awareness_calls();

// Makes the process DPI aware with the system's functions, once per process.
void make_process_dpi_aware();

// The window's DPI (96 where the system cannot say).
UINT dpi_for_window(HWND window);

// The outer rectangle of a window with this style whose client area is
// `client`, at the given DPI.
RECT outer_rect_for_client(RECT client, DWORD style, DWORD ex_style, bool has_menu, UINT dpi);

}  // namespace halvo::shell::win32
