#pragma once
// Routes one call to a plugin or to the program's command handler; every
// path ends in exactly one reply.
#include <string>
#include <string_view>

#include "base/invoke.hpp"
#include "src/lib/app_state.hpp"

namespace halvo {

struct CommandName {
  bool is_plugin = false;
  std::string plugin;   // plugin commands only
  std::string command;  // the part after "|" (empty without one), or the full name
  bool operator==(const CommandName&) const = default;
};

// "plugin:<plugin>|<command>[|ignored...]" or a program command.
CommandName split_command_name(std::string_view full_name);

void dispatch(const AppState& app, SharedRequest request, Responder responder);

}  // namespace halvo
