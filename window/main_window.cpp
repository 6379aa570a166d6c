#include "window/main_window.hpp"

#include "shell/system.hpp"
#include "window/initial_address.hpp"
#include "window/profile_folder.hpp"

namespace halvo::window {
namespace {

// Until the bridge serves them, both schemes answer every request with 404.
shell::SchemeHandler not_found_handler() {
  return [](shell::SchemeRequest, shell::SchemeResponder respond) {
    respond(shell::SchemeResponse{.status = 404,
                                  .headers = {{"Content-Type", "text/plain"}},
                                  .body = "not found"});
  };
}

Result<void> create_window(AppState& app, shell::EventLoop& loop,
                           const shell::WindowConfig& config) {
  auto address = resolve_initial_address(config.url, app.context.frontend.frontend_dist);
  if (!address) return Error{address.error()};

  auto profile = choose_profile_folder(config.data_directory, shell::user_data_folder(),
                                       app.context.identity.identifier);
  if (profile) {
    if (auto made = ensure_folder(*profile); !made) return made;
  }

  if (!loop.runtime_present()) {
    loop.show_missing_runtime_dialog();
    return Error{kMissingRuntimeMessage};
  }

  const shell::RgbaIcon* icon = app.context.default_icon ? &*app.context.default_icon : nullptr;
  auto window = loop.create_window(config, icon);
  if (!window) return Error{window.error()};

  shell::WebViewOptions options;
  options.label = config.label;
  options.url = std::move(address).value();
  options.profile_folder = profile;
  options.schemes = {{"shell", not_found_handler()}, {"ipc", not_found_handler()}};
  options.user_agent = config.user_agent;
  options.devtools = config.devtools;
  options.drag_drop_enabled = config.drag_drop_enabled;
  auto webview = loop.create_webview(**window, std::move(options));
  if (!webview) return Error{webview.error()};

  app.windows.push_back(std::move(window).value());
  app.webviews.push_back(std::move(webview).value());
  return {};
}

}  // namespace

Result<void> create_configured_windows(AppState& app, shell::EventLoop& loop) {
  for (const auto& config : app.context.windows) {
    if (!config.create) continue;
    if (auto made = create_window(app, loop, config); !made) return made;
  }
  return {};
}

}  // namespace halvo::window
