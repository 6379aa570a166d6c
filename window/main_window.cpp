#include "window/main_window.hpp"

#include "bridge/page_scripts.hpp"
#include "bridge/transport.hpp"
#include "shell/system.hpp"
#include "window/initial_address.hpp"
#include "window/profile_folder.hpp"

namespace halvo::window {
namespace {

// The program carries no front-end files, so the application-content scheme
// has nothing to serve.
shell::SchemeHandler not_found_handler() {
  return [](shell::SchemeRequest, shell::SchemeResponder respond) {
    respond(shell::SchemeResponse{.status = 404,
                                  .headers = {{"Content-Type", "text/plain"}},
                                  .body = "not found"});
  };
}

// Everything the web view of a window needs: its page scripts, the bridge's
// two wires and the program's schemes.
shell::WebViewOptions webview_options(AppState& app, const shell::WindowConfig& config,
                                      std::string address,
                                      std::optional<std::filesystem::path> profile,
                                      const bridge::WebViewSlot& slot) {
  bridge::PageScriptInputs scripts;
  scripts.ipc_script = app.ipc_script;
  scripts.window_label = config.label;
  scripts.webview_label = config.label;
  scripts.os_name = shell::os_name();
  scripts.scheme_base_template = shell::custom_scheme_base("{protocol}");
  scripts.freeze_prototype = app.context.security.freeze_prototype;
  scripts.plugin_scripts = app.plugins.page_scripts();

  shell::WebViewOptions options;
  options.label = config.label;
  options.url = std::move(address);
  options.profile_folder = std::move(profile);
  options.document_start_scripts = bridge::page_scripts(scripts);
  options.schemes = {{"shell", not_found_handler()},
                     {"ipc", bridge::ipc_scheme_handler(app.transport, slot, config.label)}};
  options.on_message = bridge::page_message_handler(app.transport, slot, config.label);
  for (const auto& [name, handler] : options.schemes) app.schemes.add(name);
  // Channel data nobody fetched goes with its web view.
  options.on_destroyed = [queue = app.transport->channel_queue, label = config.label] {
    queue->drop(label);
  };
  options.user_agent = config.user_agent;
  options.devtools = config.devtools;
  options.drag_drop_enabled = config.drag_drop_enabled;
  return options;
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

  auto slot = std::make_shared<std::weak_ptr<shell::WebView>>();
  auto webview = loop.create_webview(
      **window, webview_options(app, config, std::move(address).value(), profile, slot));
  if (!webview) return Error{webview.error()};
  *slot = webview.value();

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
