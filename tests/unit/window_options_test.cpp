// The options a page gives for a new window, read into the window record.
#include <gtest/gtest.h>

#include "window/window_options.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;

TEST(WindowOptions, ReadsKnownKeysOverTheDefaultsAndLeavesTheRest) {
  shell::WindowConfig defaults;
  defaults.url = shell::ExternalUrl{"https://app.example/"};
  defaults.title = "kept";
  // A negative position and a fractional height are valid and kept exactly, and the unknown last
  // key is ignored instead of refused.
  auto config = read_window_options(json{{"label", "tools/1"},
                                         {"width", 420},
                                         {"height", 310.5},
                                         {"x", -20},
                                         {"minWidth", 100},
                                         {"resizable", false},
                                         {"alwaysOnTop", true},
                                         {"theme", "dark"},
                                         {"somethingNew", {1, 2}}},
                                    defaults);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->label, "tools/1");
  EXPECT_EQ(config->title, "kept");
  EXPECT_EQ(config->url, shell::WebviewUrl(shell::ExternalUrl{"https://app.example/"}));
  EXPECT_EQ(config->width, 420);
  EXPECT_EQ(config->height, 310.5);
  EXPECT_EQ(config->x, -20);
  // Giving x alone doesn't fill in y: it stays empty, as in the defaults.
  EXPECT_FALSE(config->y);
  EXPECT_EQ(config->min_width, 100);
  EXPECT_FALSE(config->resizable);
  EXPECT_TRUE(config->always_on_top);
  EXPECT_EQ(config->theme, shell::Theme::Dark);
}

TEST(WindowOptions, AddressesAreAbsoluteOrInsideTheApplication) {
  // The first two have a scheme and become external addresses, even about:blank, which has no
  // host. The others have none and become application paths, with the text kept as written: a
  // leading slash is neither added nor removed.
  const std::pair<const char*, shell::WebviewUrl> cases[] = {
      {"https://elsewhere.example/a", shell::ExternalUrl{"https://elsewhere.example/a"}},
      {"about:blank", shell::ExternalUrl{"about:blank"}},
      {"/second", shell::AppPath{"/second"}},
      {"settings.html", shell::AppPath{"settings.html"}},
  };
  for (const auto& [url, expected] : cases) {
    auto config = read_window_options(json{{"label", "w"}, {"url", url}}, {});
    ASSERT_TRUE(config) << url;
    EXPECT_EQ(config->url, expected) << url;
  }
}

TEST(WindowOptions, RefusesBadOptionsNamingTheKey) {
  // A null message means that only the refusal is checked, not its wording. Labels fail in two
  // ways: a wrong type is reported as a bad option, while a string of the wrong length or
  // characters gets the label rule. Width 0 falls just below the lowest accepted value, 1.
  // Positions are limited too: -1e6 is refused, though the first test accepts -20.
  const std::pair<json, const char*> cases[] = {
      {json::array(), "invalid window options: expected an object, got sequence"},
      {json::object(), "invalid window options: missing field `label`"},
      {json{{"label", 5}}, "invalid window option `label`: expected a string, got integer `5`"},
      {json{{"label", ""}}, "invalid window label ``: use 1 to 128 letters, digits or the characters -, /, : and _"},
      {json{{"label", "a b"}}, "invalid window label `a b`: use 1 to 128 letters, digits or the characters -, /, : and _"},
      {json{{"label", std::string(129, 'a')}}, nullptr},
      {json{{"label", "w"}, {"width", 0}}, "invalid window option `width`: expected a number from 1 to 100000, got integer `0`"},
      {json{{"label", "w"}, {"height", 1e308}}, nullptr},
      {json{{"label", "w"}, {"width", "wide"}}, "invalid window option `width`: expected a number, got string \"wide\""},
      {json{{"label", "w"}, {"x", -1e6}}, nullptr},
      {json{{"label", "w"}, {"resizable", 1}}, "invalid window option `resizable`: expected a boolean, got integer `1`"},
      {json{{"label", "w"}, {"theme", "blue"}}, "invalid window option `theme`: expected \"light\" or \"dark\", got string \"blue\""},
      {json{{"label", "w"}, {"url", false}}, "invalid window option `url`: expected a string, got boolean `false`"},
  };
  for (const auto& [options, message] : cases) {
    auto config = read_window_options(options, {});
    ASSERT_FALSE(config) << options.dump();
    // Guards the comparison, since a null pointer has no text to compare with.
    if (message) {
      EXPECT_EQ(config.error(), message) << options.dump();
    }
  }
}

TEST(WindowOptions, LabelsUseLettersDigitsAndFourMarks) {
  // The last entry is a letter, but not an ASCII one, and is the only one expected to fail:
  // letters here means a to z in either case.
  for (const char* label : {"main", "a", "tools/settings:2", "x_y-z", "Ω"}) {
    // Wrapping the label in a string compares the characters; two bare literals would compare as
    // pointers.
    EXPECT_EQ(valid_label(label), std::string(label) != "Ω") << label;
  }
  // Both sides of the length limit: 128 characters pass and one more fails.
  EXPECT_TRUE(valid_label(std::string(128, 'a')));
  EXPECT_FALSE(valid_label(std::string(129, 'a')));
}

}  // namespace
}  // namespace halvo::window
