#pragma once
// The user's answers to permission prompts, per origin and kind, kept in a
// small JSON file in the profile folder:
//
//   {"version": 1, "origins": {"https://app.example": {"camera": "allow",
//                                                      "geolocation": "deny"}}}
//
// The file is read again for each question, so deleting it (or an entry)
// forgets at once, even while the program runs. It is read leniently: a
// file that is missing, truncated, too large or not of this shape counts as
// nothing remembered, and an entry it cannot read is skipped. It is written
// whole to a new file that then replaces the old one, so a crash leaves the
// old file or the new one, never half of one.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "shell/permission_kind.hpp"
#include "shell/result.hpp"

namespace halvo::shell {

enum class PermissionAnswer { Allow, Deny };

inline constexpr std::string_view kPermissionFileName = "permissions.json";
// A file larger than this is not ours to read: nothing is remembered.
inline constexpr std::uintmax_t kMaxPermissionFileBytes = 1 << 20;

class PermissionStore {
 public:
  // Keeps the answers in `file`; without one, only in memory for this run.
  explicit PermissionStore(std::optional<std::filesystem::path> file);

  // The answer for a request of these kinds from `origin`, when the user
  // gave one before: Deny when any of the kinds was denied, Allow when every
  // kind was allowed (and is one whose answer is kept), otherwise none.
  std::optional<PermissionAnswer> lookup(std::string_view origin, PermissionSet kinds) const;

  // Keeps `answer` for each kind of `kinds` that is remembered.
  Result<void> remember(std::string_view origin, PermissionSet kinds, PermissionAnswer answer);

  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  // origin -> kind name -> answer
  using Answers = std::map<std::string, std::map<std::string, PermissionAnswer, std::less<>>, std::less<>>;
  Answers load() const;

  std::optional<std::filesystem::path> file_;
  Answers memory_;  // the answers when there is no file
};

}  // namespace halvo::shell
