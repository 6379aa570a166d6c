#pragma once
// Path texts by the platform's rules (here: POSIX, "/" separated), worked
// on as text only: no lookups of the file system. The operations follow
// the ones front-end developers know from JavaScript runtimes' path
// modules.
#include <string>
#include <string_view>
#include <vector>

namespace halvo::window {

// "." and ".." resolved, repeated separators folded; a trailing separator
// kept; "" becomes ".".
std::string normalize_path(std::string_view path);
// The non-empty parts joined with "/" and normalised; none gives ".".
std::string join_paths(const std::vector<std::string>& parts);
// Absolute: the parts from the last absolute one, on top of `cwd`,
// normalised, without a trailing separator.
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd);
// The folder part: "/a/b" → "/a", "a" → ".", "/" → "/".
std::string path_dirname(std::string_view path);
// The last part, without `ext` when it ends with it.
std::string path_basename(std::string_view path, std::string_view ext = {});
// The extension with its dot ("a.txt" → ".txt"); "" when there is none or
// the name only starts with a dot.
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

}  // namespace halvo::window
