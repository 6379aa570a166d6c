/*
 * Takes a call from its full command name to a handler: the name is split, access is checked, and
 * only an allowed call reaches run_handler. A handler that throws is answered with an error reply
 * here.
 */
#include "src/lib/dispatch.hpp"

#include "config/access_check.hpp"

namespace halvo {

CommandName split_command_name(std::string_view full_name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!full_name.starts_with(kPrefix)) return {false, "", std::string(full_name)};
  std::string_view rest = full_name.substr(kPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, std::string(rest), ""};
  std::string_view command = rest.substr(bar + 1);
  // "plugin:a|b|c" gives plugin "a" and command "b". Without a second bar find returns npos, and
  // substr then keeps the whole rest.
  return {true, std::string(rest.substr(0, bar)), std::string(command.substr(0, command.find('|')))};
}

namespace {

void run_handler(const AppState& app, const CommandName& name, Invoke& invoke) {
  const Responder& responder = invoke.responder;
  if (name.is_plugin) {
    // Two answers in one: an empty optional means no such plugin, a contained false means the
    // plugin did not take the command.
    auto handled = app.plugins.handle(name.plugin, invoke);
    if (!handled) {
      responder.error("plugin " + name.plugin + " not found");
    } else if (!*handled) {
      responder.error("Command " + name.command + " not found");
    }
    return;
  }
  if (!app.program_commands || !app.program_commands(invoke)) {
    responder.error("Command " + invoke.request->cmd + " not found");
  }
}

}  // namespace

void dispatch(const AppState& app, SharedRequest request, Responder responder) {
  const InvokeRequest& call = *request;  // kept alive by the Invoke below
  CommandName name = split_command_name(call.cmd);

  // The check gets the full name as sent, not the split one.
  auto access = config::check_access(app.context, app.schemes, {shell::custom_schemes_use_own_name()},
                                     {call.cmd, call.window_label, call.webview_label, call.origin});
  if (access.refused) {
    responder.error(config::access_denied_message(call.cmd));
    return;
  }

  // The responder is not moved, because the catch blocks still reply through it. name.command is
  // not moved either, because run_handler still reads name.
  Invoke invoke{std::move(request), name.command, responder, std::move(access.grants)};
  // A handler's fault ends its call, not the program.
  try {
    run_handler(app, name, invoke);
  } catch (const std::exception& e) {
    responder.error(std::string("command failed: ") + e.what());
  } catch (...) {
    responder.error("command failed");
  }
}

}  // namespace halvo
