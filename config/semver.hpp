#pragma once
// Semantic versions: MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvo::config {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when absent
  std::string build;        // empty when absent

  static Result<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

}  // namespace halvo::config
