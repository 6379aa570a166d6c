// Windows desktop operations through the shell: ShellExecuteExW for the
// user's default handlers and for named programs, Explorer's own
// SHOpenFolderAndSelectItems for folders and for showing files selected.
// Paths are prepared here in the system's own terms (full-path rules,
// drives, verbatim "\\?\" paths, UTF-16); the POSIX preparation in
// desktop_reveal.cpp is not part of this build.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: the shell headers build on its declarations.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/desktop.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

#if defined(_WIN64)
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "the shell's execute block as the system expects it");
#endif

constexpr std::string_view kEmptyPath = "cannot make an empty path absolute";
constexpr std::string_view kNulInText = "strings passed to WinAPI cannot contain NULs";
constexpr std::string_view kMissing = "path doesn't exist";
constexpr std::string_view kNoParent = "Path doesn't have a parent: ";
constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";

// --- Text -----------------------------------------------------------------

using win32::last_error;
using win32::to_utf8;
using win32::to_wide;

// A string for a system call: UTF-16 with no NUL of its own.
Result<std::wstring> to_system_string(std::string_view text) {
  auto wide = to_wide(text);
  if (!wide) return Error{wide.error()};
  if (wide->find(L'\0') != std::wstring::npos) return Error{std::string(kNulInText)};
  return wide;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool is_drive_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool is_verbatim(std::wstring_view path) { return path.starts_with(kVerbatim); }

// --- Owners -------------------------------------------------------------

struct ItemIdListFree {
  void operator()(ITEMIDLIST* list) const noexcept { ILFree(list); }
};
using ItemIdListPtr = std::unique_ptr<ITEMIDLIST, ItemIdListFree>;

// --- Paths --------------------------------------------------------------

// What the path names, links followed: the attributes of the file at the
// end, or nothing when it cannot be opened.
std::optional<DWORD> attributes_following_links(const std::wstring& path) {
  // No access rights are asked for: opening only to read the metadata.
  // Backup semantics let a directory be opened too.
  win32::HandlePtr file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // The owner leaves INVALID_HANDLE_VALUE alone.
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return info.dwFileAttributes;
}

bool exists(const std::wstring& path) { return attributes_following_links(path).has_value(); }

bool is_existing_directory(const std::wstring& path) {
  auto attributes = attributes_following_links(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Names the system keeps for devices in every folder, with or without an
// extension ("NUL", "nul.txt", "COM1").
bool is_reserved_device_name(std::wstring_view component) {
  std::wstring_view stem = component.substr(0, component.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  std::wstring upper(stem);
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL") return true;
  if (upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT"))) {
    return upper[3] >= L'1' && upper[3] <= L'9';
  }
  return false;
}

// "\\?\C:\a\b" as "C:\a\b" where the ordinary form names the same file:
// the full-path rules would change none of its components (no "." or "..",
// no '/', no empty component, none ending in a dot or a space, no device
// name) and it fits in MAX_PATH. Anything else stays verbatim.
std::wstring without_verbatim_prefix(const std::wstring& path) {
  if (!is_verbatim(path) || path.size() < kVerbatim.size() + 3) return path;
  std::wstring_view rest = std::wstring_view(path).substr(kVerbatim.size());
  if (!is_drive_letter(rest[0]) || rest[1] != L':' || rest[2] != L'\\') return path;
  if (rest.size() >= MAX_PATH) return path;
  std::wstring_view components = rest.substr(3);
  std::size_t at = 0;
  while (at < components.size()) {
    std::size_t end = components.find(L'\\', at);
    if (end == std::wstring_view::npos) end = components.size();
    std::wstring_view component = components.substr(at, end - at);
    if (component.empty() && end != components.size()) return path;
    if (component == L"." || component == L"..") return path;
    if (component.find(L'/') != std::wstring_view::npos) return path;
    if (!component.empty() && (component.back() == L'.' || component.back() == L' ')) return path;
    if (is_reserved_device_name(component)) return path;
    at = end + 1;
  }
  return std::wstring(rest);
}

// GetFullPathNameW: the length it needs, then the path in a buffer of that
// length.
Result<std::wstring> full_path_name(const std::wstring& path) {
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return last_error();
  std::wstring out(needed, L'\0');
  DWORD written = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  if (written == 0) return last_error();
  if (written >= needed) return Error{win32::error_text(ERROR_INSUFFICIENT_BUFFER)};
  out.resize(written);
  return out;
}

// Absolute in the system's terms: a verbatim path as it is, a bare drive
// designator ("C:") as it is, anything else through GetFullPathNameW.
Result<std::wstring> absolute_wide(const std::string& path) {
  if (path.empty()) return Error{std::string(kEmptyPath)};
  auto wide = to_system_string(path);
  if (!wide) return Error{wide.error()};
  if (is_verbatim(*wide)) return without_verbatim_prefix(*wide);
  if (wide->size() == 2 && is_drive_letter((*wide)[0]) && (*wide)[1] == L':') return wide;
  return full_path_name(*wide);
}

// The parts of a path: its prefix (a drive, a share, a verbatim or device
// prefix), whether a root separator follows, and its components.
struct PathParts {
  std::wstring prefix;
  bool rooted = false;
  std::vector<std::wstring> components;
};

PathParts parts_of(std::wstring_view path) {
  PathParts parts;
  bool verbatim = is_verbatim(path);
  auto separator = [verbatim](wchar_t c) { return verbatim ? c == L'\\' : is_separator(c); };
  // Up to the end of the `count`th separator-delimited part after `from`.
  auto after_parts = [&](std::size_t from, int count) {
    std::size_t at = from;
    for (int i = 0; i < count; ++i) {
      while (at < path.size() && !separator(path[at])) ++at;
      if (i + 1 < count && at < path.size()) ++at;
    }
    return at;
  };
  std::size_t end = 0;
  if (path.starts_with(kVerbatimUnc)) {
    end = after_parts(kVerbatimUnc.size(), 2);  // \\?\UNC\server\share
  } else if (verbatim) {
    std::size_t start = kVerbatim.size();
    if (path.size() >= start + 2 && is_drive_letter(path[start]) && path[start + 1] == L':') {
      end = start + 2;  // \\?\C:
    } else {
      end = after_parts(start, 1);  // \\?\name
    }
  } else if (path.starts_with(L"\\\\.\\") || path.starts_with(L"//./")) {
    end = after_parts(4, 1);  // \\.\device
  } else if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    end = after_parts(2, 2);  // \\server\share
  } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == L':') {
    end = 2;  // C:
  }
  parts.prefix = std::wstring(path.substr(0, end));
  if (end < path.size() && separator(path[end])) parts.rooted = true;
  std::size_t at = end;
  while (at < path.size()) {
    while (at < path.size() && separator(path[at])) ++at;
    std::size_t stop = at;
    while (stop < path.size() && !separator(path[stop])) ++stop;
    std::wstring_view component = path.substr(at, stop - at);
    // "." means nothing inside an ordinary path; a verbatim one keeps it.
    if (!component.empty() && (verbatim || component != L".")) parts.components.emplace_back(component);
    at = stop;
  }
  return parts;
}

// The folder holding the path, component by component; none for a path that
// is only a prefix and a root.
std::optional<std::wstring> parent_of(std::wstring_view path) {
  PathParts parts = parts_of(path);
  if (parts.components.empty()) return std::nullopt;
  std::wstring parent = parts.prefix;
  if (parts.rooted) parent += L'\\';
  for (std::size_t i = 0; i + 1 < parts.components.size(); ++i) {
    if (i > 0) parent += L'\\';
    parent += parts.components[i];
  }
  return parent;
}

Result<std::wstring> prepare_wide(const std::string& path) {
  auto absolute = absolute_wide(path);
  if (!absolute) return Error{absolute.error()};
  if (!exists(*absolute)) return Error{std::string(kMissing)};
  return absolute;
}

struct WideGroup {
  std::wstring folder;
  std::vector<std::wstring> paths;
};

Result<std::vector<WideGroup>> group_wide(const std::vector<std::string>& paths) {
  std::vector<std::wstring> prepared;
  prepared.reserve(paths.size());
  for (const auto& path : paths) {
    auto ready = prepare_wide(path);
    if (!ready) return Error{ready.error()};
    prepared.push_back(std::move(ready.value()));
  }
  std::vector<WideGroup> groups;
  for (auto& path : prepared) {
    auto folder = parent_of(path);
    if (!folder) return Error{std::string(kNoParent) + to_utf8(path)};
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const WideGroup& g) { return g.folder == *folder; });
    if (group == groups.end()) {
      groups.push_back({std::move(*folder), {}});
      group = std::prev(groups.end());
    }
    group->paths.push_back(std::move(path));
  }
  return groups;
}

// --- The shell ------------------------------------------------------------

Result<void> shell_execute(const wchar_t* verb, const std::wstring& file, const wchar_t* parameters,
                           const wchar_t* class_name) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  info.lpClass = class_name;
  if (ShellExecuteExW(&info) != TRUE) return last_error();
  return {};
}

// Explorer opened on the folder itself; false when any step fails.
bool open_folder_in_explorer(const std::string& target) {
  auto absolute = absolute_wide(target);
  if (!absolute) return false;
  // A thread that already has COM keeps it as it is; this one's is never
  // given back, since the shell may still use it.
  (void)CoInitialize(nullptr);
  ItemIdListPtr list(ILCreateFromPathW(absolute->c_str()));
  if (!list) return false;
  LPCITEMIDLIST selected[] = {list.get()};
  return SHOpenFolderAndSelectItems(list.get(), 1, selected, 0) == S_OK;
}

Result<ItemIdListPtr> item_id_list(const std::wstring& path) {
  ItemIdListPtr list(ILCreateFromPathW(path.c_str()));
  if (!list) return Error{"Failed to convert path '" + to_utf8(path) + "' to ITEMIDLIST"};
  return list;
}

}  // namespace

Result<std::string> make_path_absolute(const std::string& path) {
  auto absolute = absolute_wide(path);
  if (!absolute) return Error{absolute.error()};
  return to_utf8(*absolute);
}

Result<std::string> prepare_reveal_path(const std::string& path) {
  auto ready = prepare_wide(path);
  if (!ready) return Error{ready.error()};
  return to_utf8(*ready);
}

Result<std::vector<RevealGroup>> group_reveal_paths(const std::vector<std::string>& paths) {
  auto wide = group_wide(paths);
  if (!wide) return Error{wide.error()};
  std::vector<RevealGroup> groups;
  for (const auto& group : wide.value()) {
    RevealGroup out{to_utf8(group.folder), {}};
    for (const auto& path : group.paths) out.paths.push_back(to_utf8(path));
    groups.push_back(std::move(out));
  }
  return groups;
}

Result<void> open_target(const std::string& target, const std::optional<std::string>& program) {
  auto wide_target = to_system_string(target);
  if (!wide_target) return Error{wide_target.error()};
  if (program) {
    auto wide_program = to_system_string(*program);
    if (!wide_program) return Error{wide_program.error()};
    return shell_execute(nullptr, *wide_program, wide_target->c_str(), nullptr);
  }
  if (!wide_target->empty() && is_existing_directory(*wide_target)) {
    if (open_folder_in_explorer(target)) return {};
    // Explorer by verb, on the folder as it was given.
    return shell_execute(L"explore", *wide_target, nullptr, L"folder");
  }
  return shell_execute(nullptr, *wide_target, nullptr, nullptr);
}

Result<void> reveal_items(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  auto groups = group_wide(paths);
  if (!groups) return Error{groups.error()};
  (void)CoInitialize(nullptr);
  for (const auto& group : groups.value()) {
    auto folder = item_id_list(group.folder);
    if (!folder) return Error{folder.error()};
    std::vector<ItemIdListPtr> owned;
    std::vector<LPCITEMIDLIST> lists;
    owned.reserve(group.paths.size());
    for (const auto& path : group.paths) {
      auto list = item_id_list(path);
      if (!list) return Error{list.error()};
      lists.push_back(list->get());
      owned.push_back(std::move(list.value()));
    }
    // Explorer's answer is not the caller's concern: the files exist, and a
    // window that did not open has no better second try.
    (void)SHOpenFolderAndSelectItems(folder->get(), static_cast<UINT>(lists.size()), lists.data(), 0);
  }
  return {};
}

}  // namespace halvo::shell
