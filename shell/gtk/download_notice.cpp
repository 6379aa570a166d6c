#include "shell/gtk/download_notice.hpp"

#include <filesystem>
#include <thread>

#include "shell/desktop.hpp"
#include "shell/gtk/callback_guard.hpp"
#include "shell/gtk/desktop_notifications.hpp"

namespace halvo::shell::gtk {

void show_download_in_folder(const std::string& path) {
  // The desktop's call blocks until the file manager answers.
  try {
    std::thread([path] {
      if (auto shown = reveal_items({path}); !shown) log_callback_failure("showing a download", shown.error());
    }).detach();
  } catch (...) {
    log_callback_failure("showing a download", current_exception_text());
  }
}

void announce_download_saved(const std::string& path) {
  DesktopNotice notice;
  notice.title = "Download complete";
  notice.body = std::filesystem::path(path).filename().string();
  notice.icon = "folder-download";
  // A click on the notice and its button both show the file.
  notice.actions = {{"default", "Show in folder"}, {"show-in-folder", "Show in folder"}};
  NoticeHandlers handlers;
  handlers.action = [path](const std::string&) { show_download_in_folder(path); };
  handlers.failed = [](const std::string& why) { log_callback_failure("announcing a download", why); };
  show_desktop_notice(std::move(notice), std::move(handlers));
}

}  // namespace halvo::shell::gtk
