// The GTK event loop: Ready when it first runs, an exit request when the
// last window is gone, Exit when it ends.
#include <gtk/gtk.h>

#include <algorithm>

#include <optional>

#include "shell/gtk/callback_guard.hpp"

#include "shell/gtk/backend.hpp"
#include "shell/gtk/main_queue.hpp"

namespace halvo::shell {
namespace gtk {
namespace {

class GtkEventLoop final : public EventLoop {
 public:
  bool runtime_present() const override {
    // WebKitGTK is linked into the program: if it were missing, the program
    // would not have started.
    return true;
  }

  void show_missing_runtime_dialog() override {
    show_error_dialog("Error",
                      "Could not find the WebKitGTK web engine.\n\n"
                      "Make sure the libwebkit2gtk-4.1-0 package is installed.\n");
  }

  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config,
                                                const RgbaIcon* icon) override {
    ++open_windows_;
    auto window = make_window(config, icon, [this] { on_window_destroyed(); });
    return std::shared_ptr<Window>(std::move(window));
  }

  Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                  WebViewOptions options) override {
    return make_webview(static_cast<GtkShellWindow&>(window), std::move(options));
  }

  int run(RunEventHandler on_event) override {
    on_event_ = std::move(on_event);
    MainQueue::instance().post([this] {
      RunEvent ready{RunEventKind::Ready, std::nullopt};
      on_event_(ready);
    });
    gtk_main();
    RunEvent exit{RunEventKind::Exit, exit_code_};
    on_event_(exit);
    return exit_code_;
  }

  void request_exit(int code) override {
    MainQueue::instance().post([this, code] { exit_requested(code); });
  }

  void post(std::function<void()> task) override { MainQueue::instance().post(std::move(task)); }

  // The default main context is the main thread's, and adding a source to it
  // is safe from any thread.
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto ms = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0,
                                                                             G_MAXUINT));
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &run_timer,
                       new std::function<void()>(std::move(task)), &delete_timer);
  }

 private:
  static gboolean run_timer(gpointer task) {
    guarded("a delayed task", *static_cast<std::function<void()>*>(task));
    return G_SOURCE_REMOVE;
  }
  static void delete_timer(gpointer task) { delete static_cast<std::function<void()>*>(task); }

  void on_window_destroyed() {
    if (--open_windows_ == 0) exit_requested(std::nullopt);
  }

  void exit_requested(std::optional<int> code) {
    RunEvent event{RunEventKind::ExitRequested, code};
    // A handler that throws cannot keep the program from ending.
    if (on_event_) guarded("the exit request handler", [&] { on_event_(event); });
    if (event.prevent_exit || stopping_) return;
    stopping_ = true;
    exit_code_ = code.value_or(0);
    gtk_main_quit();
  }

  RunEventHandler on_event_;
  int open_windows_ = 0;
  int exit_code_ = 0;
  bool stopping_ = false;
};

}  // namespace
}  // namespace gtk

Result<std::unique_ptr<EventLoop>> create_event_loop() {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("failed to initialize GTK: cannot open display") +
                 (display ? std::string(" ") + display : std::string())};
  }
  gtk::MainQueue::instance().set_main_thread();
  return std::unique_ptr<EventLoop>(new gtk::GtkEventLoop());
}

// WebKitGTK serves a program's schemes only under their own names.
bool custom_schemes_use_own_name() { return true; }

std::string custom_scheme_base(const std::string& scheme) { return scheme + "://localhost/"; }

}  // namespace halvo::shell
