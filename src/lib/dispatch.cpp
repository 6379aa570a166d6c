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
  return {true, std::string(rest.substr(0, bar)), std::string(command.substr(0, command.find('|')))};
}

void dispatch(const AppState& app, const bridge::InvokeRequest& request, bridge::Responder responder) {
  CommandName name = split_command_name(request.cmd);

  auto access = config::check_access(app.context, app.schemes,
                                     {shell::custom_schemes_use_own_name()}, request, name.is_plugin);
  if (access.refused) {
    responder.error(config::access_denied_message(request.cmd));
    return;
  }

  bridge::Invoke invoke{request, name.command, responder, std::move(access.grants)};
  if (name.is_plugin) {
    auto handled = app.plugins.handle(name.plugin, invoke);
    if (!handled) {
      responder.error("plugin " + name.plugin + " not found");
    } else if (!*handled) {
      responder.error("Command " + name.command + " not found");
    }
    return;
  }
  if (!app.program_commands || !app.program_commands(invoke)) {
    responder.error("Command " + request.cmd + " not found");
  }
}

}  // namespace halvo
