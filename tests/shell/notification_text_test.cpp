// What goes to the desktop's notification service: text made valid UTF-8
// and bounded without splitting a character, and the build's choice of
// granting the front-end notifications.
#include <gtest/gtest.h>
#include <glib.h>

#include <string>

#include "shell/gtk/desktop_notifications.hpp"
#include "shell/gtk/web_notifications.hpp"

namespace halvo::shell::gtk {
namespace {

struct TextCase {
  const char* name;
  std::string input;
  std::size_t max;
  std::string expected;
};

TEST(NoticeText, ValidBoundedAndCutOnCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  const TextCase cases[] = {
      {"plain", "hello", 100, "hello"},
      {"empty", "", 100, ""},
      {"cut", "abcdef", 3, "abc"},
      {"two-byte character not split", "a\xC3\xA9z", 2, "a"},
      {"four-byte character not split", "ab\xF0\x9F\x98\x80", 5, "ab"},
      {"four-byte character fits", "ab\xF0\x9F\x98\x80", 6, "ab\xF0\x9F\x98\x80"},
      {"invalid byte replaced", "a\xFFz", 100, "a" + replacement + "z"},
      {"lone surrogate as CESU bytes replaced", "x\xED\xA0\x80y", 100, "x" + replacement + replacement +
                                                                           replacement + "y"},
      {"NUL replaced", std::string("a\0b", 3), 100, "a" + replacement + "b"},
      {"replacement that would not fit dropped", "ab\xFF", 4, "ab"},
      {"truncated sequence at the end", "ab\xE2\x82", 100, "ab" + replacement + replacement},
  };
  for (const auto& c : cases) {
    std::string out = notice_text(c.input, c.max);
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_LE(out.size(), c.max) << c.name;
    EXPECT_TRUE(g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) << c.name;
  }
}

TEST(NoticeText, AMegabyteBecomesTheLimit) {
  std::string huge(1 << 20, 'x');
  huge[kMaxNoticeTitleBytes - 1] = '\xC3';  // a two-byte character across the limit
  huge[kMaxNoticeTitleBytes] = '\xA9';
  std::string out = notice_text(huge, kMaxNoticeTitleBytes);
  EXPECT_EQ(out, std::string(kMaxNoticeTitleBytes - 1, 'x'));
}

// The build option HALVO_GRANT_NOTIFICATIONS reaches the backend; the test
// is compiled with the same setting (see tests/CMakeLists.txt).
TEST(NotificationPermission, FollowsTheBuildOption) {
  EXPECT_EQ(app_notifications_granted_by_build(), HALVO_GRANT_NOTIFICATIONS_EXPECTED != 0);
}

}  // namespace
}  // namespace halvo::shell::gtk
