#pragma once
// The command access table: which commands a page may call, judged by the
// labels of its window and web view and by its origin, and the scopes that
// scoped commands apply themselves.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/grant.hpp"
#include "config/origin.hpp"
#include "config/permissions.hpp"
#include "shell/result.hpp"

namespace halvo::config {


struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// A scope converted to a command's own entry type.
template <typename Entry>
struct ResolvedScope {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

inline constexpr const char* kAppAclKey = "__app-acl__";

class AccessTable {
 public:
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;
  const PermissionCatalogue* catalogue = nullptr;
  bool app_manifest = false;

  // The matching allowed grants in table order, or nothing when refused.
  // Takes the table's lock for the lookups and the filter.
  std::optional<std::vector<Grant>> resolve(const std::string& command,
                                            const std::string& window_label,
                                            const std::string& webview_label,
                                            const Origin& origin) const;

  // The global scope of a plugin ("__app-acl__" for program commands),
  // converted once per entry type and then served from the cache.
  template <typename Entry>
  Result<std::shared_ptr<const ResolvedScope<Entry>>> global_scope(
      const std::string& key, const std::function<Result<Entry>(const nlohmann::json&)>& convert) const {
    std::lock_guard lock(mutex_);
    auto cached = global_cache_.find({key, typeid(Entry)});
    if (cached != global_cache_.end()) {
      return std::any_cast<std::shared_ptr<const ResolvedScope<Entry>>>(cached->second);
    }
    auto it = global_scopes.find(key);
    auto converted = it == global_scopes.end() ? Result<ResolvedScope<Entry>>(ResolvedScope<Entry>{})
                                               : convert_scope(it->second, convert);
    if (!converted) return Error{converted.error()};
    auto shared = std::make_shared<const ResolvedScope<Entry>>(std::move(converted).value());
    global_cache_[{key, typeid(Entry)}] = shared;
    return shared;
  }

  // The command scopes named by the grants' scope ids, converted and cached
  // per id, joined in grant order.
  template <typename Entry>
  Result<ResolvedScope<Entry>> command_scope(
      const std::vector<Grant>& grants,
      const std::function<Result<Entry>(const nlohmann::json&)>& convert) const {
    std::lock_guard lock(mutex_);
    ResolvedScope<Entry> joined;
    for (const auto& grant : grants) {
      if (!grant.scope_id) continue;
      std::pair<std::uint64_t, std::type_index> key{*grant.scope_id, typeid(Entry)};
      auto cached = command_cache_.find(key);
      if (cached == command_cache_.end()) {
        auto it = command_scopes.find(*grant.scope_id);
        if (it == command_scopes.end()) continue;
        auto converted = convert_scope(it->second, convert);
        if (!converted) return Error{converted.error()};
        cached = command_cache_
                     .emplace(key, std::make_shared<const ResolvedScope<Entry>>(std::move(converted).value()))
                     .first;
      }
      const auto& scope = *std::any_cast<std::shared_ptr<const ResolvedScope<Entry>>>(cached->second);
      joined.allow.insert(joined.allow.end(), scope.allow.begin(), scope.allow.end());
      joined.deny.insert(joined.deny.end(), scope.deny.begin(), scope.deny.end());
    }
    return joined;
  }

 private:
  template <typename Entry>
  static Result<ResolvedScope<Entry>> convert_scope(
      const Scope& scope, const std::function<Result<Entry>(const nlohmann::json&)>& convert) {
    ResolvedScope<Entry> out;
    for (auto [from, to] : {std::pair{&scope.allow, &out.allow}, std::pair{&scope.deny, &out.deny}}) {
      for (const auto& value : *from) {
        auto entry = convert(value);
        if (!entry) return Error{"error deserializing scope: " + entry.error()};
        to->push_back(std::move(entry).value());
      }
    }
    return out;
  }

  mutable std::mutex mutex_;
  mutable std::map<std::pair<std::string, std::type_index>, std::any> global_cache_;
  mutable std::map<std::pair<std::uint64_t, std::type_index>, std::any> command_cache_;
};

// Builds the table from one grant: the permission sets it names, expanded
// through the catalogue, given to the windows and web views it names.
struct GrantRequest {
  std::vector<std::string> permission_sets;  // e.g. "core:default"
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
};
std::unique_ptr<AccessTable> resolve_access_table(const PermissionCatalogue& catalogue,
                                                  const std::vector<GrantRequest>& grants);

// This program's table: core:default and opener:default, plus `extra`
// permissions (such as "core:window:allow-destroy"), to windows matching
// "main", for local pages.
std::unique_ptr<AccessTable> program_access_table(const std::vector<std::string>& extra = {});

}  // namespace halvo::config
