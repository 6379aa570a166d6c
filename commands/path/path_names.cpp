/*
 * Builds, joins and takes apart slash-separated paths as plain text. join_paths and resolve_paths
 * string their parts together and leave dots and doubled slashes to normalize_path, which splits
 * the text and keeps a stack of names. The functions that take a path apart trim trailing
 * separators first and do not resolve dots.
 */
#include "commands/path/path_names.hpp"

namespace halvo::window {
namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // When no slash is left, start moves one past the text's size, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Without trailing separators; a path of separators only keeps one.
std::string_view trim_trailing(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string normalize_path(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // ".." takes back the last real name; with none left it is dropped at the root but kept in a
      // relative path: "/a/../../b" gives "/b", and "a/../../b" gives "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // "a/.." leaves no name and becomes ".", while "a/../" becomes "./".
  if (out.empty()) out.push_back('.');
  if (trailing && out.back() != '/') out.push_back('/');
  return out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd) {
  // The parts from the last absolute one, or all of them on top of cwd.
  std::size_t first = 0;
  for (std::size_t i = parts.size(); i > 0; --i) {
    if (!parts[i - 1].empty() && parts[i - 1].front() == '/') {
      first = i - 1;
      break;
    }
  }
  std::string resolved;
  // A `first` of 0 means either that part 0 is absolute or that none is, so the part itself is
  // tested before cwd goes in front.
  if (first == 0 && (parts.empty() || parts.front().empty() || parts.front().front() != '/')) resolved.append(cwd);
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (parts[i].empty()) continue;
    if (!resolved.empty()) resolved.push_back('/');
    resolved.append(parts[i]);
  }
  // The trimmed view points into the temporary normalised text, which lives until this statement
  // has made its copy.
  return std::string(trim_trailing(normalize_path(resolved)));
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = trim_trailing(path);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // Repeated slashes before the last name go too: "a//b" is cut to "a/" and then to "a".
  return std::string(trim_trailing(path.substr(0, slash)));
}

std::string path_basename(std::string_view path, std::string_view ext) {
  path = trim_trailing(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!ext.empty() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  std::string base = path_basename(path);
  std::size_t dot = base.rfind('.');
  // A last dot at 0 covers "." and ".profile"; ".." has its last dot at 1 and needs its own test.
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace halvo::window
