#pragma once
// The dialog that tells the user the WebView2 runtime is missing.
#include <windows.h>

#include <commctrl.h>

namespace halvo::shell::win32 {

// The dialog's text, with a link to the runtime's download page.
extern const wchar_t kMissingRuntimeText[];

// The dialog's settings: no owner, an error icon, one OK button, links
// enabled, dismissible with Esc; a link click opens the link's target.
TASKDIALOGCONFIG missing_runtime_dialog_config();

// Shows the dialog and returns once it is dismissed. A failure to show it
// (no task dialogs in the loaded comctl32) is dropped.
void show_missing_runtime_dialog();

}  // namespace halvo::shell::win32
