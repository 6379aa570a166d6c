#pragma once
// The permission catalogue: every permission and default permission set of
// the window shell's command sets and of the opener.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvo::config {

struct Permission {
  std::string identifier;  // local, e.g. "allow-title"
  std::vector<std::string> allow;  // command names it allows
  std::vector<std::string> deny;   // command names it denies
  std::vector<nlohmann::json> scope_allow;
  std::vector<nlohmann::json> scope_deny;
};

struct PermissionGroup {
  std::string name;    // "core", "core:window", "opener", ...
  std::string plugin;  // the plugin whose commands it governs ("" for "core")
  std::vector<std::string> default_set;  // full or local identifiers, in stored order
  std::vector<Permission> permissions;
};

using PermissionCatalogue = std::vector<PermissionGroup>;

// "set_icon_as_template" -> "set-icon-as-template".
std::string kebab_case(std::string_view command);

const PermissionCatalogue& permission_catalogue();

}  // namespace halvo::config
