#include "bridge/event_name.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace halvo::bridge {
namespace {

bool alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_valid_event_name(std::string_view utf8_name) {
  const auto* text = reinterpret_cast<const std::uint8_t*>(utf8_name.data());
  const auto length = static_cast<std::int64_t>(utf8_name.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(text, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!alphanumeric(c)) return false;
  }
  return true;
}

}  // namespace halvo::bridge
