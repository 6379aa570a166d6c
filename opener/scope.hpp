#pragma once
// The opener's scope: which URLs and paths a page may open, and with which
// program. Entries come from the access table's allow and deny lists; a URL
// entry holds a wildcard pattern over the whole URL, a path entry a path
// pattern that is prepared when open_path builds its scope.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/wildcard.hpp"
#include "shell/result.hpp"

namespace halvo::opener {

// Which requests an entry covers, by the program they name ("with").
struct AppRule {
  enum class Kind { DefaultHandlerOnly, Every, None, Program };
  Kind kind = Kind::DefaultHandlerOnly;
  std::string program;  // for Kind::Program, compared byte for byte

  bool covers(const std::optional<std::string>& with) const;
};

struct UrlEntry {
  config::GlobPattern pattern;
  AppRule app;
};

struct PathEntry {
  std::string path;  // the pattern text as written, prepared per call
  AppRule app;
};

using ScopeEntry = std::variant<UrlEntry, PathEntry>;

// One entry of an allow or deny list: an object with "url" (tried first) or
// "path", and "app".
Result<ScopeEntry> parse_scope_entry(const nlohmann::json& value);

// Whether the URL may be opened with the program; the error is the message
// the page gets.
Result<void> check_url(const std::string& url, const std::optional<std::string>& with,
                       const std::vector<ScopeEntry>& allow, const std::vector<ScopeEntry>& deny);

// The folder a base-directory variable such as "$HOME" stands for; an error
// whose text is "unknown path" drops the entry.
using BaseDirectoryResolver = std::function<Result<std::string>(const std::string& variable)>;

// Path patterns prepared for one call.
struct PathScope {
  std::vector<config::GlobPattern> allowed;
  std::vector<config::GlobPattern> forbidden;
};

// Prepares the path entries of the lists: base-directory variables
// resolved, ".." components after the first dropped, "." components gone,
// and the canonical form of the longest existing leading part added.
Result<PathScope> build_path_scope(const std::vector<ScopeEntry>& allow, const std::vector<ScopeEntry>& deny,
                                   const BaseDirectoryResolver& resolve);

// The requested path as it is checked: a link replaced by its target, an
// existing path by its canonical form; a missing one stays as it is.
Result<std::string> resolve_requested(const std::string& path);

// The decision for a resolved path against a prepared scope: no forbidden
// pattern matches, an allowed one does, and an allowed path entry's app
// rule covers the program.
bool path_allowed(const PathScope& scope, const std::string& resolved, const std::optional<std::string>& with,
                  const std::vector<ScopeEntry>& allow, bool require_literal_leading_dot);

// Whether the path may be opened with the program: the path resolved
// (links followed, canonical if it exists) must match an allowed pattern
// and no forbidden one, and an allowed path entry's app rule must cover the
// program. The error is the message the page gets.
Result<void> check_path(const std::string& path, const std::optional<std::string>& with,
                        const std::vector<ScopeEntry>& allow, const std::vector<ScopeEntry>& deny,
                        bool require_literal_leading_dot, const BaseDirectoryResolver& resolve);

}  // namespace halvo::opener
