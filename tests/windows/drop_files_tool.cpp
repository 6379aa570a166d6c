// Drags files onto the program's window from a process of its own, as a
// file manager would: puts the cursor at the middle of the window's client
// area and runs the system's drag loop with a file list, which drops there.
//
// Usage: halvo-drop-files PATH... ; exit status 0 when the window took the
// drop as a copy, 1 when it refused it, 2 when there is no window.
#include <windows.h>

#include <ole2.h>

#include <cstdio>
#include <string>

#include "tests/windows/file_list_data.hpp"

int wmain(int argc, wchar_t** argv) {
  using namespace halvo::shell::win32;
  if (argc < 2) {
    std::fprintf(stderr, "usage: halvo-drop-files PATH...\n");
    return 2;
  }
  HWND window = nullptr;
  for (int tries = 0; tries < 100 && !window; ++tries) {
    window = FindWindowW(L"HalvoConnectWindow", nullptr);
    if (!window) Sleep(100);
  }
  if (!window) {
    std::fprintf(stderr, "halvo-drop-files: no program window\n");
    return 2;
  }
  if (FAILED(OleInitialize(nullptr))) return 2;
  RECT client{};
  GetClientRect(window, &client);
  POINT middle{(client.right - client.left) / 2, (client.bottom - client.top) / 2};
  ClientToScreen(window, &middle);
  SetForegroundWindow(window);
  SetCursorPos(middle.x, middle.y);

  std::wstring joined;
  for (int i = 1; i < argc; ++i) joined.append(argv[i]).push_back(L'\0');
  joined.push_back(L'\0');
  auto data = files_data(joined);
  auto source = ComPtr<IDropSource>::adopt(new DroppingSource);
  DWORD effect = DROPEFFECT_NONE;
  HRESULT result = DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY, &effect);
  std::printf("drop at %ld,%ld: result 0x%08lx, effect %lu\n", middle.x, middle.y,
              static_cast<unsigned long>(result), static_cast<unsigned long>(effect));
  data.reset();
  source.reset();
  OleUninitialize();
  return result == DRAGDROP_S_DROP && effect == DROPEFFECT_COPY ? 0 : 1;
}
