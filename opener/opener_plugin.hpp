#pragma once
// The opener plugin: open_url, open_path and reveal_item_in_dir, which hand
// URLs and files to the desktop's handlers within the opener's scope.
// Page module: opener/js/opener_api.js.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/plugin_definition.hpp"
#include "base/worker_pool.hpp"
#include "config/access_table.hpp"
#include "opener/scope.hpp"

namespace halvo::opener {

// What the opener works with; the program passes the desktop's own
// operations, tests their stand-ins. The operations block: they run on the
// pool, never on the calling thread.
struct OpenerServices {
  std::shared_ptr<const config::AccessTable> access;
  BaseDirectoryResolver base_directories;
  std::function<Result<void>(const std::string& target, const std::optional<std::string>& program)> open;
  std::function<Result<void>(const std::vector<std::string>& paths)> reveal;
  std::shared_ptr<WorkerPool> pool;
};

// The opener's one setting, from its configuration value.
struct OpenerSettings {
  bool require_literal_leading_dot = false;
};
OpenerSettings opener_settings(const nlohmann::json& config);

PluginDefinition opener_plugin_definition(OpenerServices services);

// The opener's part of the page API, installed after the script that
// creates window.__SHELL__.
std::string opener_api_script();

}  // namespace halvo::opener
