#pragma once
// The web view's profile folder: cookies, storage and caches of the page.
#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/result.hpp"

namespace halvo::window {

// The window's own data directory when it names one; otherwise the per-user
// data folder joined with the identifier; nothing when neither is known.
std::optional<std::filesystem::path> choose_profile_folder(
    const std::optional<std::string>& data_directory,
    const std::optional<std::filesystem::path>& user_data_folder, std::string_view identifier);

// Creates the folder with any missing parents; fails with the system's text.
Result<void> ensure_folder(const std::filesystem::path& folder);

}  // namespace halvo::window
