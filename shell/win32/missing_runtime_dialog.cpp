// The missing-runtime dialog, a task dialog from comctl32 version 6 (which
// the program's manifest selects). TaskDialogIndirect is looked up at run
// time: where only an older comctl32 is loaded the dialog is skipped
// instead of keeping the program from starting.
#include "shell/win32/missing_runtime_dialog.hpp"

#include <shellapi.h>

#include "shell/win32/com_ptr.hpp"

namespace halvo::shell::win32 {

const wchar_t kMissingRuntimeText[] =
    L"Could not find the WebView2 Runtime.\n\n"
    L"Make sure it is installed or download it from "
    L"<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.\n";

namespace {

// Runs inside the dialog's own loop: nothing here may throw.
HRESULT CALLBACK on_dialog_notification(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) noexcept {
  if (notification == TDN_HYPERLINK_CLICKED) {
    const auto* link = reinterpret_cast<const wchar_t*>(lparam);
    if (link) ShellExecuteW(nullptr, nullptr, link, nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

TASKDIALOGCONFIG missing_runtime_dialog_config() {
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = nullptr;
  config.hInstance = nullptr;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = nullptr;
  config.pszContent = kMissingRuntimeText;
  config.pfCallback = on_dialog_notification;
  return config;
}

void show_missing_runtime_dialog() {
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  LibraryPtr comctl32(LoadLibraryW(L"comctl32.dll"));
  if (!comctl32) return;
  auto show = reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl32.get(), "TaskDialogIndirect")));
  if (!show) return;
  TASKDIALOGCONFIG config = missing_runtime_dialog_config();
  int button = 0;
  // Its result is of no use: the caller fails either way.
  show(&config, &button, nullptr, nullptr);
}

}  // namespace halvo::shell::win32
