// Preparing paths for the file manager, in POSIX path terms: made absolute
// against the current directory without touching the file system beyond
// that, checked to exist, and grouped by the folder that holds them. It uses
// the standard library only; the Windows backend brings its own preparation,
// since its paths follow the system's full-path rules (drives, verbatim
// "\\?\" paths) and travel as UTF-16.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "shell/desktop.hpp"
#include "shell/system.hpp"

namespace halvo::shell {
namespace {

constexpr std::string_view kEmptyPath = "cannot make an empty path absolute";
constexpr std::string_view kNulInPath = "strings passed to the system cannot contain NULs";
constexpr std::string_view kMissing = "path doesn't exist";
constexpr std::string_view kNoParent = "Path doesn't have a parent: ";

// The path as the system would read it from the current directory: relative
// text joined to the current directory, nothing else changed (a trailing
// separator still asks for a directory).
Result<std::string> joined_to_current_directory(const std::string& path) {
  if (path.empty()) return Error{std::string(kEmptyPath)};
  if (path.front() == '/') return path;
  std::error_code error;
  std::filesystem::path current = std::filesystem::current_path(error);
  if (error) return Error{system_error_text(error.value())};
  std::string base = current.native();
  if (base.empty() || base.back() != '/') base += '/';
  return base + path;
}

// Drops empty and "." components; ".." stays, since resolving it without
// the file system would be wrong where a component is a link.
std::string normalised(std::string_view absolute) {
  std::string out;
  std::size_t at = 0;
  while (at <= absolute.size()) {
    std::size_t end = absolute.find('/', at);
    if (end == std::string_view::npos) end = absolute.size();
    std::string_view component = absolute.substr(at, end - at);
    if (!component.empty() && component != ".") {
      out += '/';
      out += component;
    }
    at = end + 1;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace

Result<std::string> make_path_absolute(const std::string& path) {
  auto joined = joined_to_current_directory(path);
  if (!joined) return Error{joined.error()};
  return normalised(joined.value());
}

Result<std::string> prepare_reveal_path(const std::string& path) {
  if (path.empty()) return Error{std::string(kEmptyPath)};
  if (path.find('\0') != std::string::npos) return Error{std::string(kNulInPath)};
  auto joined = joined_to_current_directory(path);
  if (!joined) return Error{joined.error()};
  // status() follows links: a link to nothing does not exist. Any failure
  // of the query counts as missing, as the file manager could not show it
  // either.
  std::error_code error;
  auto status = std::filesystem::status(joined.value(), error);
  if (error || !std::filesystem::exists(status)) return Error{std::string(kMissing)};
  return normalised(joined.value());
}

Result<std::vector<RevealGroup>> group_reveal_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> prepared;
  prepared.reserve(paths.size());
  for (const auto& path : paths) {
    auto ready = prepare_reveal_path(path);
    if (!ready) return Error{ready.error()};
    prepared.push_back(std::move(ready.value()));
  }
  std::vector<RevealGroup> groups;
  for (auto& path : prepared) {
    // Prepared paths are absolute and normalised: the parent is the text
    // before the last separator, and only the root has none.
    if (path == "/") return Error{std::string(kNoParent) + path};
    std::size_t slash = path.rfind('/');
    std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const RevealGroup& g) { return g.folder == folder; });
    if (group == groups.end()) {
      groups.push_back({std::move(folder), {}});
      group = std::prev(groups.end());
    }
    group->paths.push_back(std::move(path));
  }
  return groups;
}

}  // namespace halvo::shell
