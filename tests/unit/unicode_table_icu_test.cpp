// The event-name table is generated from the Unicode Character Database;
// ICU (which the web engine on Linux uses) must agree with it on every
// code point, so the rule does not drift from the text library's.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include "bridge/event_name.hpp"

namespace halvo::bridge {
namespace {

bool icu_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

TEST(UnicodeTable, AgreesWithIcuOnEveryCodePoint) {
  int mismatches = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (is_alphanumeric_code_point(static_cast<char32_t>(c)) != icu_alphanumeric(c) && ++mismatches <= 10)
      ADD_FAILURE() << "U+" << std::hex << c << ": table " << is_alphanumeric_code_point(static_cast<char32_t>(c))
                    << ", ICU " << icu_alphanumeric(c);
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace halvo::bridge
