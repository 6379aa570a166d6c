#pragma once
// The desktop's notice that a download is saved, and showing a saved file.
#include <string>

namespace halvo::shell::gtk {

// Announces the saved file at `path` on the desktop's notification service,
// with an action that shows it in the file manager.
void announce_download_saved(const std::string& path);

// Shows the file in the file manager, from a thread of its own (the
// desktop's call blocks); a failure goes to standard error.
void show_download_in_folder(const std::string& path);

}  // namespace halvo::shell::gtk
