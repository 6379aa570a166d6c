#include "config/wildcard.hpp"

#include <optional>

namespace halvo::config {
namespace {

// Matches the class starting after "[" at pattern[p]; returns the position
// after its "]" and whether c is in it, or nothing for an unclosed class
// (then "[" is an ordinary character).
struct ClassMatch {
  std::size_t end;
  bool matched;
};

std::optional<ClassMatch> match_class(std::string_view pattern, std::size_t p, char c) {
  bool negated = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
  if (negated) ++p;
  bool matched = false;
  bool first = true;
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    first = false;
    char low = pattern[p];
    if (low == '\\' && p + 1 < pattern.size()) low = pattern[++p];
    char high = low;
    if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
      high = pattern[p + 2];
      if (high == '\\' && p + 3 < pattern.size()) high = pattern[++p + 2];
      p += 2;
    }
    if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(high)) {
      matched = true;
    }
    ++p;
  }
  if (p >= pattern.size()) return std::nullopt;
  return ClassMatch{p + 1, matched != negated};
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text, WildcardOptions options) {
  auto protected_dot = [&](std::size_t t) {
    return options.literal_leading_dot && text[t] == '.' &&
           (t == 0 || (options.separator && text[t - 1] == options.separator));
  };
  auto is_separator = [&](std::size_t t) { return options.separator && text[t] == options.separator; };

  std::size_t p = 0, t = 0;
  // Where to resume after the last "*": pattern position and text position.
  std::optional<std::size_t> star_p;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?' && !is_separator(t) && !protected_dot(t)) {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[' && !is_separator(t) && !protected_dot(t)) {
        if (auto cls = match_class(pattern, p + 1, text[t])) {
          if (cls->matched) {
            p = cls->end;
            ++t;
            continue;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          continue;
        }
      } else if (pc != '?' && pc != '[') {
        char literal = pc;
        std::size_t next = p + 1;
        if (pc == '\\' && p + 1 < pattern.size()) {
          literal = pattern[p + 1];
          next = p + 2;
        }
        if (literal == text[t]) {
          p = next;
          ++t;
          continue;
        }
      }
    }
    // Mismatch: let the last "*" take one more character, if it may.
    if (star_p && !is_separator(star_t) && !protected_dot(star_t)) {
      p = *star_p;
      t = ++star_t;
      continue;
    }
    return false;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace halvo::config
