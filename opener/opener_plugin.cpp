/*
 * Builds the plugin definition whose handler answers the page's three commands. Arguments are read
 * on the calling thread, so a malformed call is answered there; the remaining work is posted to
 * the worker pool. For the two open commands that work merges the scope lists, checks the target
 * against them and only then calls the open operation. Setup and handler share one Opener, which
 * is how the configured settings reach later calls. A posted task owns copies of what it uses,
 * because it can run after the call has returned.
 */
#include "opener/opener_plugin.hpp"

#include <map>

#include "base/command_args.hpp"
#include "bridge/page_scripts.hpp"

namespace halvo::opener {
namespace {

// The program a call names: absent or null is the default handler.
Result<std::optional<std::string>> with_argument(const Invoke& invoke) {
  const auto& value = optional_argument("with", invoke.request->body);
  if (value.is_null()) return std::optional<std::string>{};
  if (!value.is_string()) {
    return argument_error(invoke.command, "with",
                          "invalid type: " + describe_json_value(value) + ", expected a string");
  }
  return std::optional<std::string>{value.get<std::string>()};
}

// Stops at the first item that is not a string, so a list is either taken whole or refused: ["/a",
// 5] gives an error and not a list holding "/a". An empty array passes and yields an empty list.
Result<std::vector<std::string>> paths_argument(const Invoke& invoke) {
  auto value = argument_value(invoke.command, "paths", invoke.request->body);
  if (!value) return Error{value.error()};
  if (!(*value)->is_array()) {
    return argument_error(invoke.command, "paths",
                          "invalid type: " + describe_json_value(**value) + ", expected a sequence");
  }
  std::vector<std::string> paths;
  for (const auto& item : **value) {
    if (!item.is_string()) {
      return argument_error(invoke.command, "paths",
                            "invalid type: " + describe_json_value(item) + ", expected a string");
    }
    paths.push_back(item.get<std::string>());
  }
  return paths;
}

struct Lists {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

// The command's own entries, then the opener's global ones.
Result<Lists> scope_lists(const config::AccessTable& access, const std::vector<Grant>& grants) {
  // Both lookups below take the same converter, so command entries and global entries are parsed
  // by the same rules. An entry that fails to parse makes the whole lookup an error.
  const std::function<Result<ScopeEntry>(const nlohmann::json&)> convert = parse_scope_entry;
  auto own = access.command_scope<ScopeEntry>(grants, convert);
  if (!own) return Error{own.error()};
  auto global = access.global_scope<ScopeEntry>("opener", convert);
  if (!global) return Error{global.error()};
  Lists lists{std::move(own->allow), std::move(own->deny)};
  // The command's own lists were moved out of a local result, but the global ones are reached
  // through a pointer, so their entries are copied and the table keeps its own.
  lists.allow.insert(lists.allow.end(), (*global)->allow.begin(), (*global)->allow.end());
  lists.deny.insert(lists.deny.end(), (*global)->deny.begin(), (*global)->deny.end());
  return lists;
}

// Turns an operation's outcome into the page's answer; success carries no value, so the page
// receives null.
void reply(const Responder& responder, const Result<void>& done) {
  if (done) {
    responder.ok(nullptr);
  } else {
    responder.error(done.error());
  }
}

// "inAppBrowser" passes the scope as a program's name but opens with the
// default handler.
std::optional<std::string> program_to_start(const std::optional<std::string>& with) {
  if (with && *with == "inAppBrowser") return std::nullopt;
  return with;
}

// The handlers are const and run their slow part from copies, so a queued task does not refer back
// to this object.
struct Opener {
  OpenerServices services;
  OpenerSettings settings;

  void open_url(const Invoke& invoke) const {
    auto url = text_argument(invoke.command, "url", invoke.request->body);
    if (!url) return invoke.responder.error(url.error());
    auto with = with_argument(invoke);
    if (!with) return invoke.responder.error(with.error());
    // The task captures by value because invoke is only a reference and may be gone when the pool
    // runs it. The services copy also keeps the access table alive until the task ends.
    services.pool->post([services = services, grants = invoke.grants, responder = invoke.responder,
                         url = std::move(url).value(), with = std::move(with).value()] {
      auto lists = scope_lists(*services.access, grants);
      if (!lists) return responder.error(lists.error());
      // The check sees the program name as the page sent it, while the open call gets the
      // translated one. With "inAppBrowser", an entry must cover that very name, yet the URL is
      // then opened with no program named.
      if (auto allowed = check_url(url, with, lists->allow, lists->deny); !allowed) {
        return responder.error(allowed.error());
      }
      reply(responder, services.open(url, program_to_start(with)));
    });
  }

  void open_path(const Invoke& invoke) const {
    auto path = text_argument(invoke.command, "path", invoke.request->body);
    if (!path) return invoke.responder.error(path.error());
    auto with = with_argument(invoke);
    if (!with) return invoke.responder.error(with.error());
    // The leading-dot setting is read when the task is posted, so a task already queued keeps the
    // value it started with.
    services.pool->post([services = services, leading_dot = settings.require_literal_leading_dot,
                         grants = invoke.grants, responder = invoke.responder, path = std::move(path).value(),
                         with = std::move(with).value()] {
      auto lists = scope_lists(*services.access, grants);
      if (!lists) return responder.error(lists.error());
      auto allowed = check_path(path, with, lists->allow, lists->deny, leading_dot, services.base_directories);
      if (!allowed) return responder.error(allowed.error());
      reply(responder, services.open(path, program_to_start(with)));
    });
  }

  void reveal(const Invoke& invoke) const {
    auto paths = paths_argument(invoke);
    if (!paths) return invoke.responder.error(paths.error());
    services.pool->post([reveal = services.reveal, responder = invoke.responder,
                         paths = std::move(paths).value()] { reply(responder, reveal(paths)); });
  }
};

}  // namespace

// A missing key, a value that is not a boolean or a configuration that is not an object leaves the
// default, false. For example, the string "true" is ignored and raises no error.
OpenerSettings opener_settings(const nlohmann::json& config) {
  OpenerSettings settings;
  if (config.is_object()) {
    auto it = config.find("requireLiteralLeadingDot");
    if (it != config.end() && it->is_boolean()) settings.require_literal_leading_dot = it->get<bool>();
  }
  return settings;
}

PluginDefinition opener_plugin_definition(OpenerServices services) {
  // Held by shared pointer because the setup and handler closures both need the same object and
  // outlive this function. Until setup has run, calls see the default settings.
  auto opener = std::make_shared<Opener>(Opener{std::move(services), {}});
  PluginDefinition definition;
  definition.name = "opener";
  definition.page_script = std::string(bridge::bridge_script("link_interceptor.js"));
  definition.setup = [opener](const AppHandle&, const nlohmann::json& config) -> Result<void> {
    opener->settings = opener_settings(config);
    return {};
  };
  // The command set's table: command name to handler.
  using Handler = void (Opener::*)(const Invoke&) const;
  // Static, so the table is built once and the handler closure can use it without capturing it. A
  // new command needs an entry here as well as its method.
  static const std::map<std::string, Handler, std::less<>> kCommands = {
      {"open_url", &Opener::open_url},
      {"open_path", &Opener::open_path},
      {"reveal_item_in_dir", &Opener::reveal},
  };
  definition.handler = [opener](Invoke& invoke) {
    auto command = kCommands.find(invoke.command);
    // False tells the caller that the command is not one of these. True means only that it was
    // recognised: failures also return true, since their error goes through the responder.
    if (command == kCommands.end()) return false;
    ((*opener).*(command->second))(invoke);
    return true;
  };
  return definition;
}

std::string opener_api_script() { return std::string(bridge::bridge_script("opener_api.js")); }

}  // namespace halvo::opener
