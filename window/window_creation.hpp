#pragma once
// Windows and web views a page creates while the program runs: the
// `create` command of the window set, and `create_webview` and
// `create_webview_window` of the web view set.
#include <memory>
#include <optional>
#include <vector>

#include "base/invoke.hpp"
#include "shell/shell.hpp"
#include "window/main_window.hpp"

namespace halvo::window {

class WindowCreation {
 public:
  // From the time the event loop runs, windows can be made; `opened` is
  // the application's list of open windows, which new ones join.
  void start(const WindowSetup& setup, shell::EventLoop& loop, std::vector<OpenWindow>& opened);

  // The creating commands of the window set ("create") and of the web view
  // set ("create_webview", "create_webview_window"); false for any other.
  // Main thread.
  bool window_command(Invoke& invoke);
  bool webview_command(Invoke& invoke);

 private:
  Result<void> create(const nlohmann::json& options, bool with_webview);
  Result<void> create_webview(const Invoke& invoke);
  bool label_in_use(const std::string& label) const;

  std::optional<WindowSetup> setup_;
  shell::EventLoop* loop_ = nullptr;
  std::vector<OpenWindow>* opened_ = nullptr;
};

// Tries `first`, then `second`, for one command set's commands.
CommandHandler either_handler(CommandHandler first, CommandHandler second);

}  // namespace halvo::window
