/*
 * Checks which links an inbox for one scheme accepts and in what form, and how it stores links
 * until they are taken.
 */
#include "commands/links/link_inbox.hpp"

#include <gtest/gtest.h>

namespace halvo::window {
namespace {

TEST(LinkInbox, TakesOnlyWellFormedLinksOfItsOwnScheme) {
  LinkInbox inbox("halvo-demo");
  struct Case {
    std::string text;
    std::string taken;  // empty: refused
  };
  // Accepted links come back normalized: the scheme in lower case, and é as `%C3%A9`. The explicit
  // length 16 keeps the zero byte and the letter after it.
  const Case cases[] = {
      {"halvo-demo://signin/done?code=abc#x", "halvo-demo://signin/done?code=abc#x"},
      {"HALVO-DEMO://open", "halvo-demo://open"},
      {"halvo-demo:opaque-path", "halvo-demo:opaque-path"},
      {"halvo-demo://caf\xc3\xa9", "halvo-demo://caf%C3%A9"},
      {"https://example.com/", ""},
      {"halvo-demo-other://x", ""},
      {"javascript:alert(1)", ""},
      {"halvo-demo", ""},
      {"", ""},
      {std::string("halvo-demo://a\0b", 16), ""},
      {"halvo-demo://a\nb", ""},
      {"halvo-demo://a\tb", ""},
      {"halvo-demo://\xff\xfe", ""},
      {"halvo-demo://[::1", ""},
      {"halvo-demo://x/" + std::string(LinkInbox::kMaxLinkBytes, 'a'), ""},
  };
  for (const auto& c : cases) {
    auto taken = inbox.check(c.text);
    if (c.taken.empty()) {
      EXPECT_FALSE(taken) << c.text.substr(0, 40);
    } else {
      ASSERT_TRUE(taken) << c.text << ": " << taken.error();
      EXPECT_EQ(*taken, c.taken);
    }
  }
  // Percent-encoding can make a link that fits longer than the limit.
  std::string growing = "halvo-demo://x/" + std::string(LinkInbox::kMaxLinkBytes / 2 - 20, ' ') + "end";
  // Each space grows from one byte to the three of `%20`, so a text of about half the limit ends
  // up at about one and a half times it.
  EXPECT_FALSE(inbox.check(growing));
}

TEST(LinkInbox, ABuildWithoutASchemeTakesNothing) {
  EXPECT_FALSE(LinkInbox("").check("halvo-demo://x"));
  // A lone colon has an empty scheme, which must not match the empty scheme of the inbox.
  EXPECT_FALSE(LinkInbox("").check(":"));
}

TEST(LinkInbox, KeepsTheNewestHundredOldestFirstAndHandsThemOutOnce) {
  LinkInbox inbox("halvo-demo");
  // Of the 150 links, numbers 0 to 49 are dropped, leaving 50 to 149.
  for (int i = 0; i < 150; ++i) inbox.keep("halvo-demo://" + std::to_string(i));
  EXPECT_EQ(inbox.pending_count(), LinkInbox::kMaxPending);
  auto taken = inbox.take_pending();
  ASSERT_EQ(taken.size(), LinkInbox::kMaxPending);
  EXPECT_EQ(taken.front(), "halvo-demo://50");
  EXPECT_EQ(taken.back(), "halvo-demo://149");
  EXPECT_TRUE(inbox.take_pending().empty());
}

}  // namespace
}  // namespace halvo::window
