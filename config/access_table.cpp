/*
 * Builds the table of grants from permission identifiers and answers lookups against it. Building
 * expands each requested identifier through the catalogue into permissions, then files one grant
 * per command under the command's full name, allowed and denied apart. Scopes are stored beside
 * the grants, by scope id or by plugin. A lookup tries the denials first and then collects the
 * allowances that fit the caller's origin and labels.
 */
#include "config/access_table.hpp"

#include "config/wildcard.hpp"

namespace halvo::config {
namespace {

// An empty pattern list matches no label.
bool matches_any(const std::vector<std::string>& patterns, const std::string& label) {
  for (const auto& pattern : patterns) {
    if (wildcard_match(pattern, label)) return true;
  }
  return false;
}

// A remote grant's URL pattern, matched against the whole URL.
bool remote_matches(const std::string& pattern, const Origin& origin) {
  return !origin.local && origin.remote_url && wildcard_match(pattern, origin.remote_url->to_string());
}

// The two kinds of grant exclude each other: a local grant never fits a remote page, and a remote
// one never fits a local page.
bool context_matches(const Grant& grant, const Origin& origin) {
  return grant.local ? origin.local : remote_matches(grant.remote_pattern, origin);
}

// The result points into the catalogue, which must outlive every use of it.
const PermissionGroup* find_group(const PermissionCatalogue& catalogue, std::string_view name) {
  for (const auto& group : catalogue) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

// Expands a permission or set identifier into permissions. Identifiers in a
// group's default set may be local to that group.
void expand(const PermissionCatalogue& catalogue, const std::string& identifier,
            const PermissionGroup* within,
            std::vector<std::pair<const PermissionGroup*, const Permission*>>& out) {
  const PermissionGroup* group = within;
  std::string local = identifier;
  // The last colon divides group from permission: "core:window:allow-close" gives group
  // "core:window" and local name "allow-close". An identifier without a colon stays in the group
  // being expanded.
  if (auto colon = identifier.rfind(':'); colon != std::string::npos) {
    group = find_group(catalogue, identifier.substr(0, colon));
    local = identifier.substr(colon + 1);
  }
  // An unknown group, or a bare name at the top level, adds nothing and raises no error.
  if (!group) return;
  if (local == "default") {
    // Members may lead into other groups, as "core:path:default" does from "core". Default sets
    // must not form a cycle, since nothing here ends such a recursion.
    for (const auto& member : group->default_set) expand(catalogue, member, group, out);
    return;
  }
  for (const auto& permission : group->permissions) {
    if (permission.identifier == local) out.emplace_back(group, &permission);
  }
}

// Must yield the name callers send: group plugin "window" and command "close" give
// "plugin:window|close".
std::string command_name(const PermissionGroup& group, const std::string& command) {
  return group.plugin.empty() ? command : "plugin:" + group.plugin + "|" + command;
}

}  // namespace

std::optional<std::vector<Grant>> AccessTable::resolve(const std::string& command,
                                                       const std::string& window_label,
                                                       const std::string& webview_label,
                                                       const Origin& origin) const {
  std::lock_guard lock(mutex_);
  // Denials come first so that they outweigh any allowance. They are judged by origin alone; the
  // window and web view labels play no part.
  if (auto denied_entries = denied.find(command); denied_entries != denied.end()) {
    for (const auto& grant : denied_entries->second) {
      if (context_matches(grant, origin)) return std::nullopt;
    }
  }
  auto allowed_entries = allowed.find(command);
  if (allowed_entries == allowed.end()) return std::nullopt;
  std::vector<Grant> matching;
  for (const auto& grant : allowed_entries->second) {
    // One matching label is enough, so a grant that lists only windows covers the web views in
    // them.
    if (context_matches(grant, origin) &&
        (matches_any(grant.webviews, webview_label) || matches_any(grant.windows, window_label))) {
      matching.push_back(grant);
    }
  }
  // An empty list becomes nullopt, because the caller reads only a missing value as a refusal.
  if (matching.empty()) return std::nullopt;
  return matching;
}

std::unique_ptr<AccessTable> resolve_access_table(const PermissionCatalogue& catalogue,
                                                  const std::vector<GrantRequest>& requests) {
  auto table = std::make_unique<AccessTable>();
  table->catalogue = &catalogue;
  // Ids are unique within one table and link a grant to its entry in command_scopes.
  std::uint64_t next_scope_id = 0;
  for (const auto& request : requests) {
    std::vector<std::pair<const PermissionGroup*, const Permission*>> permissions;
    for (const auto& set : request.permission_sets) expand(catalogue, set, nullptr, permissions);
    for (const auto& [group, permission] : permissions) {
      Grant grant{request.local, "", request.windows, request.webviews, std::nullopt};
      bool has_scope = !permission->scope_allow.empty() || !permission->scope_deny.empty();
      bool has_commands = !permission->allow.empty() || !permission->deny.empty();
      if (has_scope && !has_commands) {
        // Scope entries without commands belong to the plugin as a whole.
        auto& scope = table->global_scopes[group->plugin.empty() ? kAppAclKey : group->plugin];
        scope.allow.insert(scope.allow.end(), permission->scope_allow.begin(), permission->scope_allow.end());
        scope.deny.insert(scope.deny.end(), permission->scope_deny.begin(), permission->scope_deny.end());
        continue;
      }
      // The id must be set before the loops below, which copy the grant into the table.
      if (has_scope) {
        grant.scope_id = next_scope_id++;
        table->command_scopes[*grant.scope_id] = {permission->scope_allow, permission->scope_deny};
      }
      // A permission reached twice through the requested sets is filed twice.
      for (const auto& command : permission->allow) {
        table->allowed[command_name(*group, command)].push_back(grant);
      }
      for (const auto& command : permission->deny) {
        table->denied[command_name(*group, command)].push_back(grant);
      }
    }
  }
  return table;
}

std::unique_ptr<AccessTable> program_access_table(const std::vector<std::string>& extra) {
  std::vector<std::string> permissions = {"core:default", "opener:default"};
  permissions.insert(permissions.end(), extra.begin(), extra.end());
  // The web view list is empty, so the window label decides. The catalogue is a static object,
  // which keeps the table's pointer to it valid.
  return resolve_access_table(permission_catalogue(), {{permissions, {"main"}, {}, true}});
}

}  // namespace halvo::config
