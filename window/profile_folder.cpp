/*
 * Computes the web view's profile path without touching the disk; ensure_folder then creates that
 * folder.
 */
#include "window/profile_folder.hpp"

#include <system_error>

namespace halvo::window {

std::optional<std::filesystem::path> choose_profile_folder(
    const std::optional<std::string>& data_directory,
    const std::optional<std::filesystem::path>& user_data_folder, std::string_view identifier) {
  if (data_directory) return std::filesystem::path(*data_directory);
  if (!user_data_folder) return std::nullopt;
  return *user_data_folder / identifier;
}

Result<void> ensure_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code overload reports file system failures here instead of throwing, and a folder
  // that already exists is not an error, so repeated calls succeed.
  std::filesystem::create_directories(folder, error);
  if (error) return Error{error.message() + " (os error " + std::to_string(error.value()) + ")"};
  return {};
}

}  // namespace halvo::window
