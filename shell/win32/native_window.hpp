#pragma once
// The system window behind a shell window of the Windows backend, for the
// backend's other parts (menus, dialogs, the web view's host).
#include <windows.h>

#include "shell/shell.hpp"

namespace halvo::shell::win32 {

// The window's handle; nullptr once the window is destroyed.
HWND native_handle(const Window& window);

// The child window that fills the window's client area and holds its web
// view (resized with the window); nullptr once the window is destroyed.
HWND web_view_host(const Window& window);

}  // namespace halvo::shell::win32
