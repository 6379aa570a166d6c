#pragma once
// The desktop's notice that a download is saved.
#include <string>

namespace halvo::shell::gtk {

// Announces the saved file at `path` on the desktop's notification service,
// with an action that shows it in the file manager.
void announce_download_saved(const std::string& path);

}  // namespace halvo::shell::gtk
