#include "config/wildcard.hpp"

#include <span>

#include <algorithm>
#include <optional>
#include <string>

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

namespace {

// A byte that does not start a valid UTF-8 sequence reads as a character of
// its own, numbered past the last code point so it equals no code point.
constexpr char32_t kInvalidByte = 0x110000;

// Reads the character at text[at] and moves `at` past it.
char32_t next_char(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // below this the sequence is an overlong form
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  }
  bool valid = length != 0 && text.size() - at >= length;
  for (std::size_t i = 1; valid && i < length; ++i) {
    valid = (byte(at + i) & 0xC0) == 0x80;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  if (!valid || code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return kInvalidByte + lead;
  }
  at += length;
  return code;
}

constexpr bool is_separator(char32_t c) { return c == '/' || c == '\\'; }

constexpr char32_t fold_case(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

constexpr char32_t swap_case(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  return c;
}

bool in_ranges(const std::vector<std::pair<char32_t, char32_t>>& ranges, char32_t c) {
  for (const auto& [low, high] : ranges) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

// Class membership. Like a separator outside a class, "/" or "\" in a class
// stands for either separator.
bool set_contains(const std::vector<std::pair<char32_t, char32_t>>& ranges, bool negated, char32_t c,
                  bool case_sensitive) {
  bool member = is_separator(c) ? in_ranges(ranges, '/') || in_ranges(ranges, '\\')
                                : in_ranges(ranges, c) || (!case_sensitive && in_ranges(ranges, swap_case(c)));
  return member != negated;
}

Error syntax_error(std::size_t position, std::string_view problem) {
  return Error{"Pattern syntax error near position " + std::to_string(position) + ": " + std::string(problem)};
}

constexpr std::string_view kStarRun = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view kRecursiveComponent = "recursive wildcards must form a single path component";
constexpr std::string_view kInvalidRange = "invalid range pattern";

}  // namespace

// An error names the 0-based index, counted in characters, of the first
// character at which the pattern read from left to right can no longer
// become valid: the third "*" of a run; the second "*" of a "**" that
// follows something other than a separator; the character after a "**"
// when it is not a separator; the upper end of a reversed range; and the
// end of the pattern (its length) for a class that is never closed.
Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  std::vector<char32_t> chars;
  for (std::size_t at = 0; at < pattern.size();) chars.push_back(next_char(pattern, at));
  auto char_at = [&](std::size_t i) { return i < chars.size() ? chars[i] : char32_t{0}; };

  GlobPattern glob;
  glob.text_ = pattern;
  using Kind = Token::Kind;
  auto add = [&](Kind kind, char32_t ch = 0) -> Token& {
    Token& token = glob.tokens_.emplace_back();
    token.kind = kind;
    token.ch = ch;
    return token;
  };
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    if (c == '*' && char_at(i + 1) != '*') {
      add(Kind::star);
      ++i;
    } else if (c == '*') {
      if (i > 0 && !is_separator(chars[i - 1])) return syntax_error(i + 1, kRecursiveComponent);
      if (char_at(i + 2) == '*') return syntax_error(i + 2, kStarRun);
      if (i + 2 == chars.size()) {
        add(Kind::rest);
        i += 2;
      } else if (is_separator(chars[i + 2])) {
        // The separator after "**" belongs to it: "a/**/b" matches "a/b".
        add(Kind::components);
        i += 3;
      } else {
        return syntax_error(i + 2, kRecursiveComponent);
      }
    } else if (c == '?') {
      add(Kind::any);
      ++i;
    } else if (c == '[') {
      Token& set = add(Kind::set);
      std::size_t j = i + 1;
      set.negated = char_at(j) == '!';
      if (set.negated) ++j;
      for (bool first = true; j < chars.size() && (first || chars[j] != ']'); first = false) {
        char32_t low = chars[j];
        char32_t high = low;
        if (j + 2 < chars.size() && chars[j + 1] == '-' && chars[j + 2] != ']') {
          high = chars[j + 2];
          if (high < low) return syntax_error(j + 2, kInvalidRange);
          j += 2;
        }
        set.ranges.emplace_back(low, high);
        ++j;
      }
      if (j >= chars.size()) return syntax_error(chars.size(), kInvalidRange);
      i = j + 1;
    } else if (is_separator(c)) {
      add(Kind::separator);
      ++i;
    } else {
      add(Kind::literal, c);
      ++i;
    }
  }
  return glob;
}

// Runs the pattern as a nondeterministic automaton over the text, one
// character at a time: state i means "the text so far is matched by the
// tokens before i". Tracking every live state at once, instead of
// backtracking, keeps hostile patterns like "*a*a*a*b" linear in the text,
// and nothing recurses.
bool GlobPattern::matches(std::string_view text, const GlobOptions& options) const {
  using Kind = Token::Kind;
  const std::size_t count = tokens_.size();

  // Fast paths for the common shape, a literal start ("https://"): a text
  // without that start fails at once, and when only a final "*" or "**"
  // follows, with no separator or leading dot to watch, the rest matches
  // whatever it holds.
  std::size_t literal_end = 0;
  std::size_t start = 0;
  bool after_separator = true;  // the text's start counts as one
  while (literal_end < count && start < text.size()) {
    const Token& token = tokens_[literal_end];
    if (token.kind != Kind::literal && token.kind != Kind::separator) break;
    std::size_t at_char = start;
    const char32_t c = next_char(text, at_char);
    const bool same = token.kind == Kind::separator ? is_separator(c)
                      : options.case_sensitive    ? c == token.ch
                                                  : fold_case(c) == fold_case(token.ch);
    if (!same) return false;
    start = at_char;
    after_separator = token.kind == Kind::separator;
    ++literal_end;
  }
  if (literal_end + 1 == count && !options.require_literal_separator && !options.require_literal_leading_dot &&
      (tokens_[literal_end].kind == Kind::star || tokens_[literal_end].kind == Kind::rest)) {
    return true;
  }

  // at[i]: state i is live. in_name[i]: a "**" token (components) is in the
  // middle of a name, where it cannot yet give way to the next token.
  std::vector<char> states(4 * (count + 1));
  auto slice = [&](std::size_t k) { return std::span<char>(states.data() + k * (count + 1), count + 1); };
  std::span<char> at = slice(0), in_name = slice(1), next_at = slice(2), next_in_name = slice(3);

  // Follows the moves that read nothing: "*" and "**" may match no text;
  // a components token only between names.
  auto close = [&](std::span<char> live) {
    for (std::size_t i = literal_end; i < count; ++i) {
      Kind kind = tokens_[i].kind;
      if (live[i] && (kind == Kind::star || kind == Kind::rest || kind == Kind::components)) live[i + 1] = 1;
    }
  };

  // The literal start has one way to match: the states begin after it.
  at[literal_end] = 1;
  close(at);
  for (std::size_t pos = start; pos < text.size();) {
    const char32_t c = next_char(text, pos);
    const bool separator = is_separator(c);
    const bool hidden = options.require_literal_leading_dot && c == '.' && after_separator;
    const bool wild = !hidden && !(separator && options.require_literal_separator);
    std::fill(next_at.begin(), next_at.end(), 0);
    std::fill(next_in_name.begin(), next_in_name.end(), 0);
    bool any_live = false;
    for (std::size_t i = literal_end; i < count; ++i) {
      const Token& token = tokens_[i];
      if (token.kind == Kind::components) {
        if ((at[i] || in_name[i]) && !hidden) {
          (separator ? next_at : next_in_name)[i] = 1;
          any_live = true;
        }
        continue;
      }
      if (!at[i]) continue;
      bool advance = false;
      switch (token.kind) {
        case Kind::literal:
          advance = options.case_sensitive ? c == token.ch : fold_case(c) == fold_case(token.ch);
          break;
        case Kind::separator:
          advance = separator;
          break;
        case Kind::any:
          advance = wild;
          break;
        case Kind::set:
          advance = wild && set_contains(token.ranges, token.negated, c, options.case_sensitive);
          break;
        case Kind::star:
        case Kind::rest:
          if (token.kind == Kind::star ? wild : !hidden) {
            next_at[i] = 1;
            any_live = true;
          }
          break;
        case Kind::components:
          break;
      }
      if (advance) {
        next_at[i + 1] = 1;
        any_live = true;
      }
    }
    if (!any_live) return false;
    close(next_at);
    std::swap(at, next_at);
    std::swap(in_name, next_in_name);
    after_separator = separator;
  }
  return at[count];
}

}  // namespace halvo::config
