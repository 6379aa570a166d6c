/*
 * Answers the path commands by looking up the command's name in a static table of handlers. A
 * handler reads its arguments from the request body, replies with an error at the first one that
 * does not fit, and otherwise passes them to the text functions and sends back the result. Only
 * resolve_directory and resolve use the services; the other commands work on their arguments
 * alone.
 */
#include "commands/path/path_plugin.hpp"

#include <map>
#include <memory>

#include "base/command_args.hpp"
#include "commands/path/path_names.hpp"

namespace halvo::window {
namespace {


// The first item that is not a string refuses the whole list; an empty array is accepted and gives
// no texts.
Result<std::vector<std::string>> texts_argument(const Invoke& invoke, const std::string& key) {
  auto value = argument_value(invoke.command, key, invoke.request->body);
  if (!value) return Error{value.error()};
  if (!(*value)->is_array()) {
    return argument_error(invoke.command, key, "invalid type: " + describe_json_value(**value) + ", expected a sequence");
  }
  std::vector<std::string> texts;
  for (const auto& item : **value) {
    if (!item.is_string()) {
      return argument_error(invoke.command, key, "invalid type: " + describe_json_value(item) + ", expected a string");
    }
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// A command of one text argument `path` answered by a function of it.
template <typename Answer>
void on_path(const Invoke& invoke, Answer answer) {
  auto path = text_argument(invoke.command, "path", invoke.request->body);
  if (!path) return invoke.responder.error(path.error());
  // The answer runs before this function returns, so a caller may pass a lambda that refers to its
  // locals, as basename does.
  invoke.responder.ok(answer(*path));
}

using Handler = std::function<void(const PathServices&, const Invoke&)>;

const std::map<std::string, Handler, std::less<>>& commands() {
  // Built on the first call and kept for the rest of the run, so every later lookup uses the same
  // table.
  static const std::map<std::string, Handler, std::less<>> table = {
      {"resolve_directory",
       [](const PathServices& services, const Invoke& invoke) {
         auto number = u32_argument(invoke.command, "directory", invoke.request->body);
         if (!number) return invoke.responder.error(number.error());
         const BaseDirectoryName* directory = base_directory_name(*number);
         // A number without an entry gives null, which has to be caught before the name and
         // variable are read below.
         if (!directory) {
           return invoke.responder.error(argument_error(invoke.command, "directory",
                                                        "unknown base directory `" + std::to_string(*number) +
                                                            "`, expected 1 to 23")
                                             .message);
         }
         const auto& sub = optional_argument("path", invoke.request->body);
         if (!sub.is_null() && !sub.is_string()) {
           return invoke.responder.error(
               argument_error(invoke.command, "path", "invalid type: " + describe_json_value(sub) + ", expected a string")
                   .message);
         }
         auto folder = services.base_directory(directory->variable);
         if (!folder) {
           return invoke.responder.error("The system defines no folder for BaseDirectory." +
                                         std::string(directory->name) + " (" + folder.error() + ")");
         }
         // Without a sub-path a trailing separator on the folder stays, as normalize_path keeps
         // it.
         if (sub.is_null()) return invoke.responder.ok(normalize_path(*folder));
         // Joining, unlike resolving, puts a sub-path with a leading slash under the folder:
         // "/home/u" and "/docs" give "/home/u/docs".
         invoke.responder.ok(join_paths({*folder, sub.get<std::string>()}));
       }},
      {"normalize", [](const PathServices&, const Invoke& invoke) { on_path(invoke, normalize_path); }},
      {"dirname", [](const PathServices&, const Invoke& invoke) { on_path(invoke, path_dirname); }},
      {"extname", [](const PathServices&, const Invoke& invoke) { on_path(invoke, path_extname); }},
      {"is_absolute", [](const PathServices&, const Invoke& invoke) { on_path(invoke, path_is_absolute); }},
      {"basename",
       [](const PathServices&, const Invoke& invoke) {
         const auto& ext = optional_argument("ext", invoke.request->body);
         if (!ext.is_null() && !ext.is_string()) {
           return invoke.responder.error(
               argument_error(invoke.command, "ext", "invalid type: " + describe_json_value(ext) + ", expected a string")
                   .message);
         }
         std::string suffix = ext.is_string() ? ext.get<std::string>() : "";
         // on_path passes only the path, so the lambda adds the suffix; an empty one leaves the
         // name whole.
         on_path(invoke, [&](const std::string& path) { return path_basename(path, suffix); });
       }},
      {"join",
       [](const PathServices&, const Invoke& invoke) {
         auto paths = texts_argument(invoke, "paths");
         if (!paths) return invoke.responder.error(paths.error());
         invoke.responder.ok(join_paths(*paths));
       }},
      {"resolve",
       [](const PathServices& services, const Invoke& invoke) {
         auto paths = texts_argument(invoke, "paths");
         if (!paths) return invoke.responder.error(paths.error());
         // The current folder is asked for on each call instead of being kept from an earlier one.
         invoke.responder.ok(resolve_paths(*paths, services.current_folder()));
       }},
  };
  return table;
}

}  // namespace

CommandHandler path_command_handler(PathServices services) {
  // Copies of the returned lambda share this one constant set of services.
  auto shared = std::make_shared<const PathServices>(std::move(services));
  return [shared](Invoke& invoke) {
    auto command = commands().find(invoke.command);
    // False means that the command is not in this set; once a handler has run the result is true,
    // even when it replied with an error.
    if (command == commands().end()) return false;
    command->second(*shared, invoke);
    return true;
  };
}

}  // namespace halvo::window
