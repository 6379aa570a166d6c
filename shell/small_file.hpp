#pragma once
// Small settings files the program keeps in the profile folder: read whole
// with a size bound, and replaced whole so that a crash while writing
// leaves the old file or the new one, never half of one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/result.hpp"

namespace halvo::shell {

// The file's bytes; nothing when it is missing, unreadable or longer than
// `max_bytes`.
std::optional<std::string> read_small_file(const std::filesystem::path& file, std::uintmax_t max_bytes);

// Writes `text` to a new file beside `file` and renames it over `file`,
// making the folder when it is missing.
Result<void> write_replacing(const std::filesystem::path& file, const std::string& text);

}  // namespace halvo::shell
