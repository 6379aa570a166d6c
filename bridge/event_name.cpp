#include "bridge/event_name.hpp"

#include <algorithm>
#include <iterator>

#include "base/utf8.hpp"

namespace halvo::bridge {
namespace {

struct CodePointRange {
  char32_t first, last;
};

// Alphabetic or Numeric code points, generated at build time from the
// Unicode Character Database (scripts/make_unicode_table.py), so that the
// rule is the same on every platform whatever text library it has.
constexpr CodePointRange kAlphanumeric[] = {
#include "unicode_alphanumeric.inc"
};

bool alphanumeric(char32_t c) {
  auto after = std::upper_bound(std::begin(kAlphanumeric), std::end(kAlphanumeric), c,
                                [](char32_t point, const CodePointRange& range) { return point < range.first; });
  return after != std::begin(kAlphanumeric) && c <= std::prev(after)->last;
}

}  // namespace

bool is_valid_event_name(std::string_view utf8_name) {
  std::size_t at = 0;
  while (at < utf8_name.size()) {
    auto c = next_code_point(utf8_name, at);
    if (!c) return false;  // not UTF-8
    if (*c == '-' || *c == '/' || *c == ':' || *c == '_') continue;
    if (!alphanumeric(*c)) return false;
  }
  return true;
}

bool is_alphanumeric_code_point(char32_t c) { return alphanumeric(c); }

}  // namespace halvo::bridge
