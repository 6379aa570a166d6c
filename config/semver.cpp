/*
 * Parses a version by cutting optional parts off its end, build metadata first, then the
 * pre-release, until three dotted numbers must remain. Any bad piece fails the whole parse, and
 * to_string joins the pieces so that accepted text comes back unchanged.
 */
#include "config/semver.hpp"

#include <algorithm>
#include <limits>

#include "base/ascii.hpp"

namespace halvo::config {
namespace {

// A numeric identifier: digits, no leading zero, fits 64 bits.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  out = 0;
  for (char c : text) {
    if (!ascii_digit(c)) return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently: after
    // 1844674407370955161 a final 5 still fits, a 6 is refused.
    if (out > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    out = out * 10 + digit;
  }
  return true;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    // Without a further dot the count is huge and substr clamps it to the end; "a." leaves an
    // empty last part, which fails.
    std::string_view part = text.substr(start, dot - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](unsigned char c) {
          return ascii_alnum(static_cast<char>(c)) || c == '-';
        })) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // Must precede the dash search, because build metadata may hold dashes: "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build)) return Error{"invalid build metadata in version"};
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) return Error{"invalid pre-release in version"};
    text = text.substr(0, dash);
  }
  auto dot1 = text.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos ||
      !parse_number(text.substr(0, dot1), v.major) ||
      !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(text.substr(dot2 + 1), v.patch)) {
    return Error{"version must be MAJOR.MINOR.PATCH"};
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

}  // namespace halvo::config
