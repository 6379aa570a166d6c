#pragma once
// Two kinds of wildcard patterns over whole texts.
//
// wildcard_match: window labels and remote URLs. "*" any run of characters,
// "?" one character, "[...]" a class ("[a-z]", "[!0-9]" or "[^0-9]" negated,
// "]" first in a class stands for itself), "\" makes the next character
// literal. Matching is case-sensitive.
//
// GlobPattern: the opener's scope, which names URLs and paths of the
// platform, Windows included. "?" one character, "*" any run of characters,
// "**" as a whole path component any number of whole components (none
// included), "[abc]", "[a-z]" one character of a class, "[!abc]", "[!a-z]"
// one character outside it ("]" right after "[" or "[!" is a member). Both
// "/" and "\" are path separators, so "\" escapes nothing, and a separator
// in the pattern matches either one in the text. Characters are UTF-8 code
// points; a byte that does not belong to a valid sequence is a character of
// its own.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace halvo::config {

struct WildcardOptions {
  // When set, "*", "?" and classes never match this separator.
  char separator = '\0';
  // When set, a "." at the start of the text, or right after a separator,
  // is matched only by a literal ".".
  bool literal_leading_dot = false;
};

bool wildcard_match(std::string_view pattern, std::string_view text, WildcardOptions options = {});

struct GlobOptions {
  // When false, ASCII letters compare without case; other characters always
  // compare exactly.
  bool case_sensitive = true;
  // When true, "*", "?" and classes never match a separator.
  bool require_literal_separator = false;
  // When true, a "." at the start of the text or right after a separator is
  // matched only by a literal "." (no wildcard, class or "**" takes it).
  bool require_literal_leading_dot = false;
};

class GlobPattern {
 public:
  // Fails with "Pattern syntax error near position N: ..." for a run of
  // three or more "*", a "**" that is not a whole path component, or a
  // class that is unclosed or holds a reversed range.
  static Result<GlobPattern> compile(std::string_view pattern);

  // Whether the whole text matches. Takes time proportional to the text's
  // length times the pattern's, whatever the pattern.
  bool matches(std::string_view text, const GlobOptions& options) const;

  // The pattern as given to compile().
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum class Kind : unsigned char {
      literal,     // the character `ch`
      separator,   // "/" or "\"
      any,         // "?"
      set,         // a class: `ranges`, or everything else when `negated`
      star,        // "*"
      components,  // "**" followed by a separator: zero or more "name" + separator
      rest,        // "**" ending the pattern: all that is left
    };
    Kind kind = Kind::literal;
    char32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
  };

  GlobPattern() = default;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace halvo::config
