#pragma once
// Shell-style wildcard patterns over whole texts: "*" any run of characters,
// "?" one character, "[...]" a class ("[a-z]", "[!0-9]" or "[^0-9]" negated,
// "]" first in a class stands for itself), "\" makes the next character
// literal. Matching is case-sensitive.
#include <string_view>

namespace halvo::config {

struct WildcardOptions {
  // When set, "*", "?" and classes never match this separator.
  char separator = '\0';
  // When set, a "." at the start of the text, or right after a separator,
  // is matched only by a literal ".".
  bool literal_leading_dot = false;
};

bool wildcard_match(std::string_view pattern, std::string_view text, WildcardOptions options = {});

}  // namespace halvo::config
