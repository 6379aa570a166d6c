// The GTK event loop: Ready when it first runs, an exit request when the
// last window is gone, Exit when it ends.
#include <gtk/gtk.h>

#include <optional>

#include "shell/gtk_backend.hpp"
#include "shell/main_queue_gtk.hpp"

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
    // Counted before the window is made, so a destroy callback always finds its own window in the
    // count.
    ++open_windows_;
    auto window = make_window(config, icon, [this] { on_window_destroyed(); });
    return std::shared_ptr<Window>(std::move(window));
  }

  Result<std::shared_ptr<WebView>> create_webview(Window& window,
                                                  WebViewOptions options) override {
    // The cast is unchecked: the window must be one that this backend made.
    return make_webview(static_cast<GtkShellWindow&>(window), std::move(options));
  }

  int run(RunEventHandler on_event) override {
    on_event_ = std::move(on_event);
    // Posted, not called: a Ready handler that closed the last window directly would reach
    // gtk_main_quit with no loop running yet.
    MainQueue::instance().post([this] {
      RunEvent ready{RunEventKind::Ready, std::nullopt};
      on_event_(ready);
    });
    gtk_main();
    // The loop is over by now, so prevent_exit is not read back from this event.
    RunEvent exit{RunEventKind::Exit, exit_code_};
    on_event_(exit);
    return exit_code_;
  }

  // Goes through the main queue because exit_requested uses GTK and members that have no lock.
  void request_exit(int code) override {
    MainQueue::instance().post([this, code] { exit_requested(code); });
  }

  void post(std::function<void()> task) override { MainQueue::instance().post(std::move(task)); }

 private:
  void on_window_destroyed() {
    if (--open_windows_ == 0) exit_requested(std::nullopt);
  }

  // The handler sees the event first and can set prevent_exit, which leaves the loop running even
  // without windows; a later request asks again. The first request that passes fixes the exit
  // code: request_exit(3) makes run return 3, while closing the last window carries no code and
  // gives 0. Later requests still reach the handler but change nothing.
  void exit_requested(std::optional<int> code) {
    RunEvent event{RunEventKind::ExitRequested, code};
    if (on_event_) on_event_(event);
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
  // Unlike gtk_init, this check returns on failure instead of ending the program, so the caller
  // gets an Error.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("failed to initialize GTK: cannot open display") +
                 (display ? std::string(" ") + display : std::string())};
  }
  // Call this on the thread that will later run the loop.
  gtk::MainQueue::instance().set_main_thread();
  return std::unique_ptr<EventLoop>(new gtk::GtkEventLoop());
}

// WebKitGTK serves a program's schemes only under their own names.
bool custom_schemes_use_own_name() { return true; }

std::string custom_scheme_base(const std::string& scheme) { return scheme + "://localhost/"; }

}  // namespace halvo::shell
