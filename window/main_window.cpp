#include "window/main_window.hpp"

#include <algorithm>

#include "bridge/page_scripts.hpp"
#include "bridge/transport.hpp"
#include "config/access_check.hpp"
#include "opener/opener_plugin.hpp"
#include "shell/monitor.hpp"
#include "shell/system.hpp"
#include "window/initial_address.hpp"
#include "window/profile_folder.hpp"
#include "window/proxy_server.hpp"
#include "window/window_events.hpp"
#include "window/window_memory.hpp"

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

// Whether the page a web view of this window shows may destroy the window,
// by the same access check its call would meet. The context and scheme
// registry live as long as the program.
MayCloseWindow may_close_window(const WindowSetup& app, std::string window_label) {
  return [context = &app.context, schemes = &app.schemes, webviews = app.webviews,
          window_label = std::move(window_label)](const std::string& webview_label) {
    auto address = webviews ? webviews->url(webview_label) : std::nullopt;
    if (!address) return false;
    auto url = Url::parse(*address);
    if (!url) return false;
    auto decision = config::check_access(*context, *schemes, {shell::custom_schemes_use_own_name()},
                                         {"plugin:window|destroy", window_label, webview_label, *url});
    return !decision.refused;
  };
}

// "scheme://host[:port]" of the front-end, the port left out when it is
// the scheme's default, as web engines serialise an origin.
std::string origin_text(const Url& frontend) {
  std::string text = frontend.scheme + "://" + frontend.host;
  if (frontend.port) text += ":" + std::to_string(*frontend.port);
  return text;
}

// Everything the web view of a window needs: its page scripts, the bridge's
// two wires and the program's schemes.
shell::WebViewOptions webview_options(const WindowSetup& app, const std::string& window_label,
                                      const shell::WindowConfig& config, std::string address,
                                      std::optional<std::filesystem::path> profile,
                                      const bridge::WebViewSlot& slot,
                                      const std::shared_ptr<LoadRecovery>& recovery) {
  bridge::PageScriptInputs scripts;
  scripts.ipc_script = app.ipc_script;
  scripts.window_label = window_label;
  scripts.webview_label = config.label;
  scripts.os_name = shell::os_name();
  scripts.scheme_base_template = shell::custom_scheme_base("{protocol}");
  scripts.freeze_prototype = app.context.security.freeze_prototype;
  scripts.plugin_scripts = app.plugin_scripts;
  if (app.context.with_global_page_api) {
    scripts.global_api_scripts = {bridge::global_api_script(), opener::opener_api_script()};
  }

  shell::WebViewOptions options;
  options.label = config.label;
  options.url = std::move(address);
  options.app_origin = origin_text(app.context.frontend.dev_url);
  options.profile_folder = std::move(profile);
  options.document_start_scripts = bridge::page_scripts(scripts);
  options.schemes = {{"shell", not_found_handler()},
                     {"ipc", bridge::ipc_scheme_handler(app.transport, slot, window_label)}};
  options.on_message = bridge::page_message_handler(app.transport, slot, window_label);
  for (const auto& [name, handler] : options.schemes) app.schemes.add(name);
  // Channel data nobody fetched, and event subscriptions, go with their
  // web view.
  auto queue = app.transport->channel_queue;
  options.on_destroyed = [queue, events = app.events, webviews = app.webviews, release = app.release_page_holdings,
                          label = config.label] {
    queue->drop(label);
    if (events) events->drop_webview(label);
    if (release) release(label, std::nullopt);
    if (webviews) webviews->remove(label);
  };
  // What a document subscribed to or made goes with it: the next document
  // in the web view, maybe of another origin, neither hears nor holds any
  // of it.
  options.on_document_committed = [queue, recovery, events = app.events, release = app.release_page_holdings,
                                    label = config.label](shell::DocumentId document) {
    queue->document_committed(label, document);
    if (events) events->document_committed(label, document);
    if (release) release(label, document);
    recovery->document_committed(document);
  };
  options.on_load_failed = [recovery](const shell::LoadFailure& failure) { recovery->load_failed(failure); };
  options.on_content_process_gone = [recovery] { recovery->content_process_gone(); };
  options.user_agent = config.user_agent;
  options.additional_browser_args = config.additional_browser_args;
  if (config.proxy_url) options.proxy = proxy_server(*config.proxy_url);
  options.devtools = config.devtools;
  options.drag_drop_enabled = config.drag_drop_enabled;
  if (app.events) options.on_drag = drag_event_publisher(app.events, config.label);
  return options;
}

// The web view's profile folder for `config`, made when it is missing;
// nothing when no folder can be chosen (the engine's default applies).
Result<std::optional<std::filesystem::path>> prepare_profile_folder(const WindowSetup& app,
                                                                     const shell::WindowConfig& config) {
  auto profile = choose_profile_folder(config.data_directory, shell::user_data_folder(),
                                       app.context.identity.identifier);
  if (profile) {
    if (auto made = ensure_folder(*profile); !made) return Error{made.error()};
  }
  return profile;
}

// The window of `config`, publishing its events; announced to the pages.
// With a memory, it also keeps the window's place for the next run.
Result<std::shared_ptr<shell::Window>> open_window(const WindowSetup& app, shell::EventLoop& loop,
                                                   const shell::WindowConfig& config,
                                                   const std::shared_ptr<WindowMemory>& memory = nullptr) {
  if (!loop.runtime_present()) {
    loop.show_missing_runtime_dialog();
    return Error{kMissingRuntimeMessage};
  }
  const shell::RgbaIcon* icon = app.context.default_icon ? &*app.context.default_icon : nullptr;
  auto window = loop.create_window(config, icon);
  if (!window) return Error{window.error()};
  shell::WindowEventHandler handler;
  if (app.events) handler = window_event_publisher(app.events, config.label, may_close_window(app, config.label));
  if (memory) handler = memory->watch(*window, std::move(handler));
  if (handler) (*window)->set_event_handler(std::move(handler));
  if (app.events) {
    app.events->deliver(bridge::reserved::kWindowCreated, {{"label", config.label}}, bridge::Everyone{});
  }
  return window;
}

// The web view of `config` (its label, address and settings) inside the
// window labelled `window_label`; announced to the pages.
Result<OpenWindow> open_webview(const WindowSetup& app, shell::EventLoop& loop,
                                const std::shared_ptr<shell::Window>& window, const shell::WindowConfig& config) {
  auto address = resolve_initial_address(config.url, app.context.frontend.frontend_dist);
  if (!address) return Error{address.error()};

  auto profile = prepare_profile_folder(app, config);
  if (!profile) return Error{profile.error()};

  auto slot = std::make_shared<std::weak_ptr<shell::WebView>>();
  auto recovery = std::make_shared<LoadRecovery>(loop, app.context.frontend.frontend_dist);
  auto webview = loop.create_webview(
      *window, webview_options(app, window->label(), config, std::move(address).value(), *profile, slot, recovery));
  if (!webview) return Error{webview.error()};
  *slot = webview.value();
  recovery->attach(webview.value());
  if (app.webviews) app.webviews->add(webview.value());
  if (app.events) app.events->deliver(bridge::reserved::kWebviewCreated, {{"label", config.label}}, bridge::Everyone{});
  return OpenWindow{window, std::move(webview).value(), std::move(recovery)};
}

// `remember` asks for the window to come back where it was at the last run
// (kept in its profile folder).
Result<void> create_window(const WindowSetup& app, shell::EventLoop& loop,
                           const shell::WindowConfig& config, std::vector<OpenWindow>& opened,
                           bool remember = false) {
  // An address that cannot be resolved fails before any window shows.
  if (auto address = resolve_initial_address(config.url, app.context.frontend.frontend_dist); !address) {
    return Error{address.error()};
  }
  // The profile folder is made before the runtime is looked at, so it
  // exists even where no web view can be made.
  auto profile = prepare_profile_folder(app, config);
  if (!profile) return Error{profile.error()};
  std::shared_ptr<WindowMemory> memory;
  shell::WindowConfig placed = config;
  if (remember && *profile && loop.runtime_present()) {
    memory = std::make_shared<WindowMemory>(**profile / kWindowStateFileName, loop);
    placed = memory->restore(config, shell::monitors());
  }
  auto window = open_window(app, loop, placed, memory);
  if (!window) return Error{window.error()};
  auto made = open_webview(app, loop, *window, config);
  if (!made) return Error{made.error()};
  opened.push_back(std::move(made).value());
  return {};
}

}  // namespace

Result<void> create_configured_windows(const WindowSetup& setup, shell::EventLoop& loop,
                                       std::vector<OpenWindow>& opened) {
  // The first window is the main one, the one whose place is remembered.
  bool first = true;
  for (const auto& config : setup.context.windows) {
    bool remember = first && setup.context.remember_window;
    first = false;
    if (!config.create) continue;
    if (auto made = create_window(setup, loop, config, opened, remember); !made) return made;
  }
  return {};
}

Result<void> create_window_at_run_time(const WindowSetup& setup, shell::EventLoop& loop,
                                       const shell::WindowConfig& config, bool with_webview,
                                       std::vector<OpenWindow>& opened) {
  if (with_webview) return create_window(setup, loop, config, opened);
  auto window = open_window(setup, loop, config);
  if (!window) return Error{window.error()};
  opened.push_back({std::move(window).value(), nullptr, nullptr});
  return {};
}

Result<void> add_webview(const WindowSetup& setup, shell::EventLoop& loop, const std::string& window_label,
                         const shell::WindowConfig& config, std::vector<OpenWindow>& opened) {
  auto holder = std::find_if(opened.begin(), opened.end(),
                             [&](const OpenWindow& open) {
                               return open.window->is_open() && open.window->label() == window_label;
                             });
  if (holder == opened.end()) return Error{"window not found: " + window_label};
  if (holder->webview) return Error{"the window `" + window_label + "` already shows a web view"};
  auto made = open_webview(setup, loop, holder->window, config);
  if (!made) return Error{made.error()};
  holder->webview = std::move(made->webview);
  holder->recovery = std::move(made->recovery);
  return {};
}

}  // namespace halvo::window
