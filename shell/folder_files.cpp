#include "shell/folder_files.hpp"

#include <algorithm>
#include <system_error>

namespace halvo::shell {

std::vector<std::string> files_in_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  std::size_t visited = 0;
  for (; !error && it != fs::recursive_directory_iterator() && visited < kMaxFolderEntries; it.increment(error)) {
    ++visited;
    if (it.depth() + 1 >= kMaxFolderDepth) it.disable_recursion_pending();
    std::error_code status_error;
    // A link to a file counts as the file; a link to a folder is not entered.
    if (it->is_regular_file(status_error)) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace halvo::shell
