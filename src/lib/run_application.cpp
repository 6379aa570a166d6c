#include "src/lib/run_application.hpp"

#include <filesystem>

#include <cstdio>
#include <exception>
#include <optional>

#include "bridge/channel_plugin.hpp"
#include "bridge/page_scripts.hpp"
#include "config/bundle_type.hpp"
#include "config/default_icon.hpp"
#include "src/lib/dispatch.hpp"
#include "src/lib/program_commands.hpp"
#include "opener/opener_plugin.hpp"
#include "shell/base_directories.hpp"
#include "shell/desktop.hpp"
#include "shell/image_decode.hpp"
#include "shell/menu.hpp"
#include "shell/shell_version.hpp"
#include "shell/system.hpp"
#include "src/lib/fatal.hpp"
#include "src/lib/invoke_key.hpp"
#include "src/lib/shell_plugins.hpp"
#include "src/lib/window_services.hpp"
#include "shell/single_instance.hpp"
#include "shell/url_scheme_registration.hpp"
#include "window/link_delivery.hpp"
#include "window/main_window.hpp"

namespace halvo {

std::string startup_failure_message(const std::string& error) {
  return "error while running window-shell application: " + error;
}

std::string setup_failure_message(const std::string& error) {
  return "Failed to setup app: " + error;
}

namespace {

// Where the executable carries the program's icon, the system picks and
// scales it from there; otherwise the compiled-in images are decoded. Any
// failure leaves the windows without a default icon.
std::optional<shell::RgbaIcon> default_window_icon() {
  if (shell::program_icon_in_executable()) {
    auto icon = shell::load_program_icon();
    if (!icon) return std::nullopt;
    return std::move(icon).value();
  }
  return config::load_default_icon(config::embedded_icon_images(), shell::large_icon_size());
}

// A later start asked for the program: its main window comes forward,
// shown and un-minimised, and takes the focus where the desktop allows.
void raise_window(AppState& state, const std::string& label) {
  for (const auto& open : state.windows) {
    if (!open.window || open.window->label() != label || !open.window->is_open()) continue;
    open.window->set_flag(shell::WindowFlag::Visible, true);
    open.window->set_flag(shell::WindowFlag::Minimized, false);
    open.window->focus();
  }
}

// The instance makes the system send links of the build's scheme to this
// program (Windows: the user's registry; Linux: the desktop entry does).
// The program works without it, so a failure is reported and it goes on.
void register_links(const config::Context& context) {
  if (context.url_scheme.empty()) return;
  auto registered = shell::register_url_scheme(context.url_scheme, context.identity.product_name);
  if (!registered) {
    std::fprintf(stderr, "%s: links could not be registered with the system: %s\n", context.url_scheme.c_str(),
                 registered.error().c_str());
  }
}

}  // namespace

config::Context create_context_on_thread() {
  std::optional<config::Context> context;
  auto run = shell::run_on_thread_and_wait(kContextThreadName, kContextThreadStack, [&] {
    try {
      context = config::create_context(default_window_icon());
    } catch (const std::exception& e) {
      // Reported from this thread; the waiting main thread never resumes.
      fatal(e.what());
    }
  });
  if (run.failure == shell::ThreadFailure::Create) {
    fatal("unable to create thread with 8MiB stack: " + run.system_error);
  }
  if (run.failure == shell::ThreadFailure::Join) {
    fatal("failed to join on thread: " + run.system_error);
  }
  return std::move(*context);
}

Result<void> register_plugins(PluginList& plugins, const AppHandle& app,
                              const std::vector<PluginDefinition>& definitions,
                              const nlohmann::json& plugin_settings) {
  for (const auto& definition : definitions) {
    auto plugin = Plugin::build(definition);
    if (!plugin) return Error{plugin.error()};
    auto config = plugin_config(plugin_settings, definition.name);
    if (auto added = plugins.initialize_and_add(std::move(plugin).value(), app, config); !added) {
      return added;
    }
  }
  return {};
}

namespace {

// The folders base-directory variables stand for: the platform's, with the
// application's identifier for its own. The opener and the path set share it.
std::function<Result<std::string>(const std::string&)> base_directories(const std::string& identifier) {
  return [identifier](const std::string& variable) { return shell::base_directory(variable, identifier); };
}

// The path set's folders; relative paths resolve against the process's folder.
window::PathServices path_services(const std::string& identifier) {
  return {.base_directory = base_directories(identifier),
          .current_folder = [] {
            std::error_code error;
            auto folder = std::filesystem::current_path(error);
            return error ? std::string("/") : folder.string();
          }};
}

// The app set's view of the program. Showing and hiding every window and
// the app theme are not implemented on this platform yet: they do nothing.
window::AppServices app_services(const AppState& app, std::shared_ptr<window::ResourceTable> resources,
                                 std::shared_ptr<window::AppListeners> listeners) {
  return {.identity = app.context.identity,
          .shell_version = std::string(shell::shell_version()),
          .bundle_type = config::bundle_type(),
          .channels = app.channels,
          .listeners = std::move(listeners),
          .resources = std::move(resources),
          .default_icon = [icon = app.context.default_icon] { return icon; },
          .show_all = [] {},
          .hide_all = [] {},
          // Exit requests are never prevented, so this ends the run.
          .exit = [loop = app.loop](int code) { loop->request_exit(code); },
          .set_theme = [](std::optional<window::AppTheme>) {}};
}

// The menu set's view of the windows: by label, among the open ones. The
// menu commands run on the main thread, where the window list changes;
// their icons are read and decoded on the image pool.
window::MenuServices menu_services(const std::shared_ptr<AppState>& app,
                                   std::shared_ptr<window::ResourceTable> resources,
                                   std::shared_ptr<WorkerPool> image_pool) {
  std::weak_ptr<AppState> weak = app;
  auto window_of = [weak](const std::string& label) -> Result<std::shared_ptr<shell::Window>> {
    if (auto state = weak.lock()) {
      for (const auto& open : state->windows) {
        if (open.window && open.window->label() == label) return open.window;
      }
    }
    return Error{"window not found: " + label};
  };
  return {.resources = std::move(resources),
          .channels = app->channels,
          .create_item = shell::create_menu_item,
          .popup = [window_of](const std::string& label, const std::shared_ptr<shell::MenuItem>& menu,
                               std::optional<shell::MenuPosition> at) -> Result<void> {
            auto window = window_of(label);
            if (!window) return Error{window.error()};
            return shell::popup_menu(**window, menu, at);
          },
          .set_window_menu = [window_of](const std::string& label, std::shared_ptr<shell::MenuItem> menu)
              -> Result<std::shared_ptr<shell::MenuItem>> {
            auto window = window_of(label);
            if (!window) return Error{window.error()};
            return shell::set_window_menu(**window, std::move(menu));
          },
          .decode = [](std::span<const unsigned char> bytes, std::uint64_t max_rgba_bytes) {
            return shell::decode_image(bytes, max_rgba_bytes);
          },
          .run_in_background = [image_pool](std::function<void()> task) { image_pool->post(std::move(task)); },
          // The loop lives until the process exits.
          .run_on_main = [loop = app->loop](std::function<void()> task) { loop->post(std::move(task)); },
          // Exit requests are never prevented, so this ends the run.
          .quit =
              [weak] {
                if (auto state = weak.lock(); state && state->loop) state->loop->request_exit(0);
              },
          .app_name = app->context.identity.product_name};
}

}  // namespace

void run_application() {
  auto invoke_key = make_invoke_key();
  if (!invoke_key) fatal(invoke_key.error());
  std::string ipc_script = bridge::render_ipc_script(*invoke_key, shell::os_name());

  auto app = std::make_shared<AppState>();
  app->context = create_context_on_thread();
  if (auto extra = program_extra_permissions(); !extra.empty()) {
    app->context.access_table = config::program_access_table(extra);
  }
  app->invoke_key = std::move(invoke_key).value();
  app->ipc_script = std::move(ipc_script);

  // The opener is the first plugin; it is set up in the final pass. Its
  // desktop operations block, so they run on a pool of their own.
  opener::OpenerServices opener_services{
      .access = app->context.access_table,
      .base_directories = base_directories(app->context.identity.identifier),
      .open = shell::open_target,
      .reveal = shell::reveal_items,
      .pool = std::make_shared<WorkerPool>("opener")};
  auto opener = Plugin::build(opener::opener_plugin_definition(std::move(opener_services)));
  if (!opener) fatal(startup_failure_message(opener.error()));
  app->plugins.add(std::move(opener).value());

  auto loop = shell::create_event_loop();
  if (!loop) fatal(startup_failure_message(loop.error()));
  // Before the first window: the desktop matches windows to the program's
  // desktop entry by this name.
  shell::set_program_identity(app->context.identity.identifier);
  app->loop = loop->get();

  // Links of the program's scheme, from this start's arguments and from
  // later starts, which hand theirs over and end.
  auto link_inbox = std::make_shared<window::LinkInbox>(app->context.url_scheme);
  const std::string main_label = app->context.windows.empty() ? "main" : app->context.windows.front().label;
  auto links = std::make_shared<const window::LinkDelivery>(window::LinkDelivery{
      link_inbox, app->events, app->webviews, main_label, app->context.frontend.dev_url});
  std::vector<std::string> arguments = shell::process_arguments();
  if (!arguments.empty()) arguments.erase(arguments.begin());
  std::weak_ptr<AppState> weak_state = app;
  auto role = shell::claim_single_instance(
      app->context.identity.identifier, arguments,
      [weak_state, links, main_label](std::vector<std::string> later) {
        if (auto state = weak_state.lock()) raise_window(*state, main_label);
        links->take(later);
      });
  if (!role) std::fprintf(stderr, "running on its own: %s\n", role.error().c_str());
  if (role && *role == shell::InstanceRole::HandedOver) shell::exit_process(0);
  links->take(arguments);
  register_links(app->context);

  const auto& settings = app->context.plugin_settings;
  // Events and channels reach the pages through the open web views.
  bridge::ScriptSink to_page = [webviews = app->webviews](const std::string& label,
                                                          std::optional<shell::DocumentId> document,
                                                          std::string script) {
    webviews->evaluate(label, document, std::move(script));
  };
  app->events->set_sink(to_page);
  // Channels exist before the shell's command sets, which take channels
  // from pages (the app set's listeners).
  auto channel_queue = std::make_shared<bridge::ChannelDataQueue>();
  app->state.put(channel_queue);
  app->channels = std::make_shared<bridge::ChannelHub>(channel_queue);
  app->channels->set_sink(to_page);
  // One table of resources for the program: images, menus and their items.
  auto resources = std::make_shared<window::ResourceTable>();
  app->state.put(resources);
  auto app_listeners = std::make_shared<window::AppListeners>();
  app->state.put(app_listeners);
  auto image_pool = std::make_shared<WorkerPool>("image", 2);
  ShellPluginServices shell_services{
      .paths = path_services(app->context.identity.identifier),
      .app = app_services(*app, resources, app_listeners),
      .resources = resources,
      // Decoding may take long for a large file: it has a pool of its own,
      // which the menu set's icons share.
      .image = window::ImageServices{.resources = resources, .decode = shell::decode_image, .pool = image_pool},
      .window = window_services(app, resources),
      .webview = webview_services(app),
      .creation = app->window_creation,
      .menu = menu_services(app, resources, image_pool),
      .links = link_inbox};
  if (auto done = register_plugins(app->plugins, app, shell_plugin_definitions(app->events, std::move(shell_services)),
                                   settings);
      !done) {
    fatal(startup_failure_message(done.error()));
  }

  app->state.put(CommandLineArguments{shell::process_arguments()});
  app->state.put(ScopeSettings{});
  app->program_commands = program_command_handler({app->channels, app->events});
  std::weak_ptr<const AppState> weak_app = app;
  app->transport = std::make_shared<const bridge::Transport>(bridge::Transport{
      .invoke_key = app->invoke_key,
      .dispatch =
          [weak_app](SharedRequest request, Responder responder) {
            if (auto state = weak_app.lock()) dispatch(*state, std::move(request), std::move(responder));
          },
      .channel_queue = channel_queue});
  if (auto done = register_plugins(app->plugins, app,
                                   {bridge::channel_plugin_definition(channel_queue)}, settings);
      !done) {
    fatal(startup_failure_message(done.error()));
  }
  if (auto done = app->plugins.initialize_all(app, settings); !done) {
    fatal(startup_failure_message(done.error()));
  }

  int code = (*loop)->run([&](shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::Ready) {
      // What a page made goes with its document or its web view.
      auto release = [resources, app_listeners](const std::string& label, std::optional<shell::DocumentId> current) {
        resources->release_webview(label, current);
        app_listeners->release_webview(label, current);
      };
      window::WindowSetup setup{app->context,   app->ipc_script, app->plugins.page_scripts(),
                                app->transport, app->schemes,    app->events,
                                app->webviews,  release};
      if (auto made = window::create_configured_windows(setup, **loop, app->windows); !made) {
        fatal(setup_failure_message(made.error()));
      }
      app->window_creation->start(setup, **loop, app->windows);
    }
    // Exit requests are never prevented: closing the last window ends the run.
  });
  shell::exit_process(code);
}

}  // namespace halvo
