#pragma once
// Downloads of the program's web views and their pop-ups: each is saved in
// the user's download folder under a safe name that overwrites nothing
// (see download_folder.hpp), written by the engine into a partial file
// that becomes the file only when complete, shown with its progress in the
// download bar of the window it came from (a pop-up's in its main
// window's), and announced on the desktop when it is saved. A download
// that fails or is cancelled leaves no file behind and its row says why.
#include <webkit2/webkit2.h>

namespace halvo::shell::gtk {

// Handles the downloads of every web view of the context; once per context.
void save_downloads(WebKitWebContext* context);

// Makes a response the web view cannot show (its type has no viewer in the
// engine) a download, as an attachment already is. Other policy decisions
// keep the engine's default.
void download_what_cannot_be_shown(WebKitWebView* view);

// The downloads of `popup`, a pop-up opened by `opener`, show in the bar of
// the window its opener's downloads show in; a pop-up that has shown no
// page when its first navigation turns into a download closes.
void show_downloads_with_opener(WebKitWebView* popup, WebKitWebView* opener);

}  // namespace halvo::shell::gtk
