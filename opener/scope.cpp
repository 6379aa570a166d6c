/*
 * Decides whether a URL or a path may be opened with a given program. JSON entries become either a
 * compiled URL pattern or a path pattern kept as text, each with an app rule. A URL is compared
 * directly; a path check first expands and compiles the path entries, then resolves the requested
 * path and compares it with them. Deny entries are tried before allow entries, and a target that
 * nothing allows is refused. The file system is consulted on each path check, so the result
 * follows links and folders as they stand at that moment.
 */
#include "opener/scope.hpp"

#include "shell/base_directories.hpp"

#include <filesystem>
#include <system_error>

namespace halvo::opener {
namespace {

constexpr const char* kEntryMismatch = "data did not match any variant of untagged enum EntryRaw";
constexpr const char* kAppMismatch = "data did not match any variant of untagged enum Application";

// A missing or null "app" limits the entry to calls that name no program. True covers every call,
// false covers none, and a string covers that one program. Another type, such as the number 5, is
// an error and fails the whole entry.
Result<AppRule> parse_app(const nlohmann::json& entry) {
  auto it = entry.find("app");
  if (it == entry.end() || it->is_null()) return AppRule{};
  if (it->is_boolean()) return AppRule{it->get<bool>() ? AppRule::Kind::Every : AppRule::Kind::None, {}};
  if (it->is_string()) return AppRule{AppRule::Kind::Program, it->get<std::string>()};
  return Error{kAppMismatch};
}

std::string with_suffix(const std::optional<std::string>& with) { return with ? " with " + *with : ""; }

const config::GlobOptions kUrlOptions{};

config::GlobOptions path_options(bool require_literal_leading_dot) {
  return {.case_sensitive = false,
          .require_literal_separator = true,
          .require_literal_leading_dot = require_literal_leading_dot};
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Empty components are dropped, so repeated and trailing separators vanish: "/a//b/" gives a and b
// with absolute set. Both slash kinds split, and "C:\x" gives C: and x with absolute unset, which
// join_components writes as "C:/x".
std::vector<std::string> split_components(const std::string& path, bool& absolute) {
  absolute = !path.empty() && is_separator(path.front());
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (is_separator(c)) {
      if (!part.empty()) parts.push_back(std::move(part));
      // A moved-from string has an unspecified value, so it is cleared before the next component
      // is collected.
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

std::string join_components(const std::vector<std::string>& parts, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// The pattern's longest leading part that exists, in its canonical form,
// with the rest appended: links and canonical spellings then match too.
// Only components without wildcard characters can name something, and the
// leading part is found walking forward, one lookup a component.
std::optional<std::string> canonical_form(const std::vector<std::string>& parts, bool absolute) {
  std::size_t existing = 0;
  std::string prefix = absolute ? "/" : "";
  std::string longest;
  for (const auto& part : parts) {
    if (part.find_first_of("*?[") != std::string::npos) break;
    std::string next = prefix + (prefix.empty() || prefix.back() == '/' ? "" : "/") + part;
    std::error_code error;
    if (!std::filesystem::exists(next, error)) break;
    prefix = std::move(next);
    longest = prefix;
    ++existing;
  }
  if (existing == 0) return std::nullopt;
  std::error_code error;
  auto canonical = std::filesystem::canonical(longest, error);
  if (error) return std::nullopt;
  std::string out = canonical.string();
  for (std::size_t i = existing; i < parts.size(); ++i) out += "/" + parts[i];
  return out;
}

// A path entry's pattern texts: the prepared pattern and, when part of it
// exists, its canonical form. Empty when a variable's folder is unknown.
Result<std::vector<std::string>> prepare_path_pattern(const std::string& text,
                                                      const BaseDirectoryResolver& resolve) {
  bool absolute = false;
  auto parts = split_components(text, absolute);
  // Only the first component can be a variable. If "$HOME" resolves to /home/u, "$HOME/docs"
  // becomes the parts home, u, docs, and whether the result is absolute is taken from the folder,
  // not from the entry's text.
  if (!parts.empty() && shell::is_base_directory_variable(parts.front())) {
    auto folder = resolve(parts.front());
    if (!folder) {
      // An empty list makes build_path_scope add no pattern for this entry and carry on, whereas
      // another resolver error fails the whole scope.
      if (folder.error() == "unknown path") return std::vector<std::string>{};
      return Error{folder.error()};
    }
    bool folder_absolute = false;
    auto folder_parts = split_components(*folder, folder_absolute);
    folder_parts.insert(folder_parts.end(), parts.begin() + 1, parts.end());
    parts = std::move(folder_parts);
    absolute = folder_absolute;
  }
  // "." vanishes; every ".." after the first is dropped, so a pattern
  // cannot climb above where it starts.
  std::vector<std::string> kept;
  // Traced on "/a/./b/../c/../d": the "." goes, the first ".." stays and the second is dropped,
  // leaving "/a/b/../c/d".
  bool seen_parent = false;
  for (auto& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (seen_parent) continue;
      seen_parent = true;
    }
    kept.push_back(std::move(part));
  }
  // The pattern as written must stay first, because build_path_scope treats index 0 as the one
  // that has to compile. The canonical form is added only when it differs, which avoids matching
  // the same text twice.
  std::vector<std::string> out{join_components(kept, absolute)};
  if (auto canonical = canonical_form(kept, absolute); canonical && *canonical != out.front()) {
    out.push_back(std::move(*canonical));
  }
  return out;
}

// The requested path as it is checked: a link replaced by its target, an
// existing path by its canonical form; a missing one stays as it is.
}  // namespace

Result<std::string> resolve_requested(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved(path);
  if (std::filesystem::is_symlink(resolved, error)) {
    auto target = std::filesystem::read_symlink(resolved, error);
    if (error) return Error{error.message()};
    // A relative link target is relative to the folder holding the link, not to the working
    // directory: /a/l pointing to b.txt becomes /a/b.txt.
    resolved = target.is_absolute() ? target : resolved.parent_path() / target;
  }
  if (std::filesystem::exists(resolved, error)) {
    auto canonical = std::filesystem::canonical(resolved, error);
    if (error) return Error{error.message()};
    return canonical.string();
  }
  // Nothing exists to canonicalize here, so "." and ".." are removed from the text alone:
  // "/a/x/../y" becomes "/a/y".
  return resolved.lexically_normal().string();
}

bool AppRule::covers(const std::optional<std::string>& with) const {
  switch (kind) {
    case Kind::DefaultHandlerOnly:
      return !with.has_value();
    case Kind::Every:
      return true;
    case Kind::None:
      return false;
    case Kind::Program:
      return with.has_value() && *with == program;
  }
  // Each Kind returns inside the switch, so this is reached only by a value outside the
  // enumeration, which covers nothing.
  return false;
}

Result<ScopeEntry> parse_scope_entry(const nlohmann::json& value) {
  if (!value.is_object()) return Error{kEntryMismatch};
  auto url = value.find("url");
  auto path = value.find("path");
  // The type decides, not just the key: a "url" that is not a string is passed over, so {"url": 5,
  // "path": "/a"} still becomes a path entry. When both are strings, "url" wins and "path" is
  // ignored.
  bool is_url = url != value.end() && url->is_string();
  bool is_path = path != value.end() && path->is_string();
  if (!is_url && !is_path) return Error{kEntryMismatch};
  auto app = parse_app(value);
  if (!app) return Error{app.error()};
  if (is_url) {
    // A bad URL pattern is reported while the entry is parsed. A path pattern is not compiled
    // until build_path_scope, since its text depends on the resolver and on the folders that
    // exist.
    auto pattern = config::GlobPattern::compile(url->get<std::string>());
    if (!pattern) return Error{pattern.error()};
    return ScopeEntry{UrlEntry{std::move(pattern).value(), *app}};
  }
  return ScopeEntry{PathEntry{path->get<std::string>(), *app}};
}

Result<void> check_url(const std::string& url, const std::optional<std::string>& with,
                       const std::vector<ScopeEntry>& allow, const std::vector<ScopeEntry>& deny) {
  // Pattern and app rule must both hold, for deny entries as for allow entries. A deny entry
  // without "app" therefore applies only to calls that name no program.
  auto matching = [&](const ScopeEntry& entry) {
    const auto* u = std::get_if<UrlEntry>(&entry);
    return u && u->pattern.matches(url, kUrlOptions) && u->app.covers(with);
  };
  // The same text serves a denied URL and one that nothing allows, so the page cannot tell the two
  // apart.
  const std::string refused = "Not allowed to open url " + url + with_suffix(with);
  for (const auto& entry : deny) {
    if (matching(entry)) return Error{refused};
  }
  for (const auto& entry : allow) {
    if (matching(entry)) return {};
  }
  return Error{refused};
}

Result<PathScope> build_path_scope(const std::vector<ScopeEntry>& allow, const std::vector<ScopeEntry>& deny,
                                   const BaseDirectoryResolver& resolve) {
  PathScope scope;
  // Pairs each list with its destination so both go through the same preparation. URL entries are
  // skipped.
  for (auto [list, into] : {std::pair{&allow, &scope.allowed}, std::pair{&deny, &scope.forbidden}}) {
    for (const auto& entry : *list) {
      const auto* p = std::get_if<PathEntry>(&entry);
      if (!p) continue;
      auto texts = prepare_path_pattern(p->path, resolve);
      if (!texts) return Error{texts.error()};
      for (std::size_t i = 0; i < texts->size(); ++i) {
        auto pattern = config::GlobPattern::compile((*texts)[i]);
        if (pattern) {
          // The written pattern must compile or the whole scope fails. The canonical form is an
          // addition whose folder names may hold characters with a meaning in patterns, so it is
          // left out if it does not compile.
          into->push_back(std::move(pattern).value());
        } else if (i == 0) {
          return Error{"invalid glob pattern: " + pattern.error()};
        }
      }
    }
  }
  return scope;
}

// PathScope keeps patterns without their app rules, which is why the allow list is passed as well.
// A forbidden pattern refuses the path whatever program is named.
bool path_allowed(const PathScope& scope, const std::string& resolved, const std::optional<std::string>& with,
                  const std::vector<ScopeEntry>& allow, bool require_literal_leading_dot) {
  const auto options = path_options(require_literal_leading_dot);
  for (const auto& pattern : scope.forbidden) {
    if (pattern.matches(resolved, options)) return false;
  }
  bool matched = false;
  for (const auto& pattern : scope.allowed) {
    if (pattern.matches(resolved, options)) {
      matched = true;
      break;
    }
  }
  if (!matched) return false;
  // Any allowed path entry's app rule may cover the program, not only the
  // one whose pattern matched.
  for (const auto& entry : allow) {
    const auto* p = std::get_if<PathEntry>(&entry);
    if (p && p->app.covers(with)) return true;
  }
  return false;
}

Result<void> check_path(const std::string& path, const std::optional<std::string>& with,
                        const std::vector<ScopeEntry>& allow, const std::vector<ScopeEntry>& deny,
                        bool require_literal_leading_dot, const BaseDirectoryResolver& resolve) {
  // A scope that cannot be built returns its own error, not the refusal text, and does so before
  // the requested path is looked at.
  auto scope = build_path_scope(allow, deny, resolve);
  if (!scope) return Error{scope.error()};
  auto refused = [&] { return Error{"Not allowed to open path " + path + with_suffix(with)}; };
  // System calls end a path at its first NUL, so the name checked and the name used could differ;
  // such a path is refused before any lookup.
  if (path.find('\0') != std::string::npos) return refused();
  auto resolved = resolve_requested(path);
  // A failure to resolve gives the ordinary refusal, which quotes the path as requested, so
  // neither the system's error nor the resolved location reaches the page.
  if (!resolved || !path_allowed(*scope, *resolved, with, allow, require_literal_leading_dot)) return refused();
  return {};
}

}  // namespace halvo::opener
