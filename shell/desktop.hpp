#pragma once
// The desktop's own handlers: opening URLs and files with the applications
// the user chose, starting a named program on a target, and showing files in
// the file manager.
//
// Every function here BLOCKS until the desktop has taken the request (an
// application started, a D-Bus call answered or timed out), so callers run
// them on a worker thread, never on the event loop's thread. They may be
// called from several threads at once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace halvo::shell {

// Opens `target` with the desktop's default handler: a URL ("https://x.test/a?b",
// "mailto:a@b.c": a scheme of an ASCII letter followed by letters, digits, '+',
// '-' or '.', then ':') goes to the handler of its scheme; anything else is a
// file-system path, made absolute against the current directory, and goes to
// the default application of its content type (an existing directory opens
// in the file manager).
// With `program`, starts that program directly (looked up in PATH, never
// through a shell) with the target, unchanged, as its one argument.
// Errors: the system's text, "<description> (os error N)" where a system
// error number is the cause (a program that is not found: "No such file or
// directory (os error 2)"); an empty path target: "cannot make an empty path
// absolute"; a target or program with a NUL byte: "strings passed to the
// system cannot contain NULs".
Result<void> open_target(const std::string& target, const std::optional<std::string>& program);

// Whether a page's address belongs to the desktop rather than to a window
// of the program: mailto: and tel: (any case), as links to them do.
bool is_desktop_address(std::string_view uri);

// Hands such an address to the desktop's handler from a thread of its own
// (open_target blocks) and returns at once; a failure goes to standard error.
void open_on_desktop_soon(std::string uri);

// Shows the files in the file manager, selected, one window per parent folder.
// An empty list succeeds at once. Every path is prepared first (see
// prepare_reveal_path); the first failure ends the call before anything is
// shown. When no file manager answers, each folder is opened with the
// desktop's directory handler instead; a failure to show is never reported.
Result<void> reveal_items(const std::vector<std::string>& paths);

// --- The preparation reveal_items does, exposed for its tests ---

// Makes a path absolute against the current directory, lexically: links are
// not resolved and ".." stays; "." components, repeated separators and a
// trailing separator are dropped.
// Errors: "cannot make an empty path absolute"; the current directory's
// failure as "<description> (os error N)".
Result<std::string> make_path_absolute(const std::string& path);

// Makes one path absolute and checks that it exists (following links).
// Errors, in the order checked: "cannot make an empty path absolute";
// "strings passed to the system cannot contain NULs" (a NUL byte, which no
// path on this system can hold; on Windows the same check gives "strings
// passed to WinAPI cannot contain NULs"); "path doesn't exist" (also when
// the query fails for another reason, such as a folder that cannot be read).
Result<std::string> prepare_reveal_path(const std::string& path);

// The paths of one parent folder, in input order, duplicates kept.
struct RevealGroup {
  std::string folder;
  std::vector<std::string> paths;
  bool operator==(const RevealGroup&) const = default;
};

// Prepares every path and groups them by parent folder, groups in the order
// of their first path. A path without a parent ("/") fails with
// "Path doesn't have a parent: <prepared path>".
Result<std::vector<RevealGroup>> group_reveal_paths(const std::vector<std::string>& paths);

}  // namespace halvo::shell
