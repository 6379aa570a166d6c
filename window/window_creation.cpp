/*
 * Answers the page commands that create windows and web views at run time. Each command reads its
 * options over defaults taken from the main window, refuses a label in use, hands over to the
 * building function and answers the page with null or the error text. Until start has run, setup_
 * is empty and creation is refused.
 */
#include "window/window_creation.hpp"

#include "base/command_args.hpp"
#include "window/window_options.hpp"

namespace halvo::window {
namespace {

constexpr const char* kNotRunning = "windows can be created only while the event loop runs";

// What a new window starts from where the page's options are silent: the
// shell's defaults, with the main window's web view settings.
shell::WindowConfig defaults_for_new_windows(const config::Context& context) {
  // Only the address and web view settings below are inherited; title, size and the rest stay at
  // the shell's defaults.
  shell::WindowConfig config;
  if (!context.windows.empty()) {
    const auto& main = context.windows.front();
    config.url = main.url;
    config.devtools = main.devtools;
    config.user_agent = main.user_agent;
    config.data_directory = main.data_directory;
  }
  return config;
}

}  // namespace

void WindowCreation::start(const WindowSetup& setup, shell::EventLoop& loop, std::vector<OpenWindow>& opened) {
  // The setup is copied, but the loop and the list are kept as pointers and must outlive their use
  // here. A filled setup_ also tells the other methods that both pointers are set.
  setup_.emplace(setup);
  loop_ = &loop;
  opened_ = &opened;
}

// Windows and web views share one set of labels. opened_ is dereferenced unchecked, so callers
// test setup_ first.
bool WindowCreation::label_in_use(const std::string& label) const {
  // A closed window's label may be used again.
  for (const auto& open : *opened_) {
    if (!open.window->is_open()) continue;
    if (open.window->label() == label || (open.webview && open.webview->label() == label)) return true;
  }
  return false;
}

Result<void> WindowCreation::create(const nlohmann::json& options, bool with_webview) {
  if (!setup_) return Error{kNotRunning};
  auto config = read_window_options(options, defaults_for_new_windows(setup_->context));
  if (!config) return Error{config.error()};
  if (label_in_use(config->label)) return Error{"a window or web view labelled `" + config->label + "` already exists"};
  return create_window_at_run_time(*setup_, *loop_, *config, with_webview, *opened_);
}

Result<void> WindowCreation::create_webview(const Invoke& invoke) {
  if (!setup_) return Error{kNotRunning};
  // windowLabel names the window to add to; the label inside options names the new web view and is
  // the one that must be free.
  auto window_label = text_argument(invoke.command, "windowLabel", invoke.request->body);
  if (!window_label) return Error{window_label.error()};
  auto config = read_window_options(optional_argument("options", invoke.request->body),
                                    defaults_for_new_windows(setup_->context));
  if (!config) return Error{config.error()};
  if (label_in_use(config->label)) return Error{"a window or web view labelled `" + config->label + "` already exists"};
  return add_webview(*setup_, *loop_, *window_label, *config, *opened_);
}

bool WindowCreation::window_command(Invoke& invoke) {
  // False leaves the responder untouched, so another handler can try the command; true means the
  // page has its answer, even if that is an error.
  if (invoke.command != "create") return false;
  auto made = create(optional_argument("options", invoke.request->body), false);
  made ? invoke.responder.ok(nullptr) : invoke.responder.error(made.error());
  return true;
}

bool WindowCreation::webview_command(Invoke& invoke) {
  Result<void> made;
  if (invoke.command == "create_webview_window") {
    made = create(optional_argument("options", invoke.request->body), true);
  } else if (invoke.command == "create_webview") {
    made = create_webview(invoke);
  } else {
    return false;
  }
  made ? invoke.responder.ok(nullptr) : invoke.responder.error(made.error());
  return true;
}

CommandHandler either_handler(CommandHandler first, CommandHandler second) {
  // Two empty handlers give an empty result.
  if (!first) return second;
  if (!second) return first;
  return [first = std::move(first), second = std::move(second)](Invoke& invoke) {
    // The second handler runs only when the first returns false.
    return first(invoke) || second(invoke);
  };
}

}  // namespace halvo::window
