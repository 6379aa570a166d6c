#pragma once
// The path command set: the folders the page API's BaseDirectory numbers
// stand for, and path texts by the platform's rules.
// Page module: bridge/js/api/path.js.
#include <functional>
#include <string>

#include "base/plugin_definition.hpp"
#include "shell/base_directories.hpp"
#include "shell/result.hpp"

namespace halvo::window {

struct PathServices {
  // The folder for a base-directory variable ("$HOME"); "unknown path" when
  // the system defines none.
  std::function<Result<std::string>(const std::string& variable)> base_directory;
  // The process's current folder, for resolve.
  std::function<std::string()> current_folder;
};

// The command handler of the path set, for its plugin definition.
CommandHandler path_command_handler(PathServices services);

// The BaseDirectory numbers' names and variables are the shell's.
using shell::base_directory_name;
using shell::BaseDirectoryName;

}  // namespace halvo::window
