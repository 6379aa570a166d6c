#pragma once
// The files a page gets for a folder the user chose for it.
#include <filesystem>
#include <string>
#include <vector>

namespace halvo::shell {

// A folder the user picks may hold anything: what is listed is bounded.
inline constexpr std::size_t kMaxFolderEntries = 10000;
inline constexpr int kMaxFolderDepth = 32;

// The regular files in `folder` and its folders, in path order; links to
// folders are not followed (they could lead in circles), unreadable
// folders are passed over, and at most kMaxFolderEntries entries and
// kMaxFolderDepth levels are looked at. Empty when `folder` is not one.
std::vector<std::string> files_in_folder(const std::filesystem::path& folder);

}  // namespace halvo::shell
