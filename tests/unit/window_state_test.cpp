#include "window/window_state.hpp"

#include <gtest/gtest.h>

namespace halvo::window {
namespace {

using shell::PhysicalRect;

TEST(WindowState, ReadsWhatItWroteAndRefusesWhatNoWindowCanHave) {
  WindowState state{{-40, 30}, {1200, 800}, true, false};
  EXPECT_EQ(read_window_state(write_window_state(state)), state);

  const char* refused[] = {
      "", "{", "null", "[]", "\"x\"", R"({"x":1,"y":2,"width":3})",
      R"({"x":1,"y":2,"width":3,"height":4,"maximized":"yes"})",
      R"({"x":1,"y":2,"width":-3,"height":4})", R"({"x":1,"y":2,"width":0,"height":4})",
      R"({"x":1e12,"y":2,"width":3,"height":4})", R"({"x":1,"y":2,"width":3,"height":1e12})",
      R"({"x":NaN,"y":2,"width":3,"height":4})", R"({"x":1.5,"y":2,"width":3,"height":4})",
      R"({"x":"1","y":2,"width":3,"height":4})", "\xff\xfe{}",
      R"({"x":1,"y":2,"width":3,"height":4)",  // cut short
  };
  for (const char* text : refused) EXPECT_FALSE(read_window_state(text)) << text;
  EXPECT_EQ(read_window_state(R"({"x":1,"y":2,"width":3,"height":4,"other":[1]})"),
            (WindowState{{1, 2}, {3, 4}, false, false}));
}

TEST(WindowState, IsMovedOntoTheNearestWorkAreaAndShrunkToIt) {
  const std::vector<PhysicalRect> areas = {{{0, 30}, {1920, 1050}}, {{1920, 0}, {1280, 1024}}};
  struct Case {
    WindowState saved;
    shell::PhysicalPosition position;
    shell::PhysicalSize size;
  };
  const Case cases[] = {
      // Already inside the first: kept.
      {{{100, 100}, {800, 600}}, {100, 100}, {800, 600}},
      // Mostly on the second: kept there, pulled in from its right edge.
      {{{2800, 100}, {800, 600}}, {2400, 100}, {800, 600}},
      // On a monitor that is gone, far to the left: onto the first, whose
      // bottom edge it must not cross.
      {{{-5000, 500}, {800, 600}}, {0, 480}, {800, 600}},
      // Above everything: below the first one's panel.
      {{{100, -900}, {800, 600}}, {100, 30}, {800, 600}},
      // Larger than any screen: shrunk to the work area it overlaps most.
      {{{0, 0}, {5000, 4000}}, {0, 30}, {1920, 1050}},
  };
  for (const auto& c : cases) {
    auto fitted = fit_to_work_areas(c.saved, areas);
    EXPECT_EQ(fitted.position, c.position) << c.saved.position.x << "," << c.saved.position.y;
    EXPECT_EQ(fitted.size, c.size) << c.saved.position.x << "," << c.saved.position.y;
  }
  WindowState any{{7, 8}, {9, 10}, false, true};
  EXPECT_EQ(fit_to_work_areas(any, {}), any);
}

}  // namespace
}  // namespace halvo::window
