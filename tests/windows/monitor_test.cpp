// The display's monitors as the system reports them, compared with what
// User32 answers when asked directly.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/monitor.hpp"

namespace halvo::shell {
namespace {

// Compares the shell's monitor list, primary monitor, point lookup and cursor position with
// User32's own answers, so the expected values come from the machine running the tests. The
// primary monitor is the reference: its rectangle is read at the screen's origin, and points
// inside and far outside it are then looked up. The cursor test moves the real pointer and leaves
// it there.
RECT primary_rect() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  EXPECT_TRUE(GetMonitorInfoW(primary, &info));
  return info.rcMonitor;
}

TEST(Monitors, ListsEveryMonitorWithItsGeometry) {
  auto all = monitors();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(GetSystemMetrics(SM_CMONITORS)));
  for (const auto& monitor : all) {
    EXPECT_GT(monitor.scale_factor, 0);
    EXPECT_GT(monitor.bounds.size.width, 0u);
    EXPECT_GT(monitor.bounds.size.height, 0u);
    // The work area lies inside the monitor.
    EXPECT_GE(monitor.work_area.position.x, monitor.bounds.position.x);
    EXPECT_GE(monitor.work_area.position.y, monitor.bounds.position.y);
    // Widened to 64 bits because a position may be negative while a size is unsigned. With x =
    // -1920 and a work width of 1880 the sum is -40; in 32-bit unsigned arithmetic it would wrap
    // to 4294967256.
    EXPECT_LE(monitor.work_area.position.x + std::int64_t{monitor.work_area.size.width},
              monitor.bounds.position.x + std::int64_t{monitor.bounds.size.width});
    EXPECT_LE(monitor.work_area.position.y + std::int64_t{monitor.work_area.size.height},
              monitor.bounds.position.y + std::int64_t{monitor.bounds.size.height});
    ASSERT_TRUE(monitor.name.has_value());
    EXPECT_FALSE(monitor.name->empty());
  }
}

TEST(Monitors, PrimaryIsTheSystemsPrimaryAndInTheList) {
  auto primary = primary_monitor();
  ASSERT_TRUE(primary.has_value());
  RECT rect = primary_rect();
  EXPECT_EQ(primary->bounds.position, (PhysicalPosition{rect.left, rect.top}));
  // A RECT's right and bottom lie just past the last pixel, so the plain difference is the size:
  // 1920 - 0 = 1920.
  EXPECT_EQ(primary->bounds.size, (PhysicalSize{static_cast<std::uint32_t>(rect.right - rect.left),
                                                static_cast<std::uint32_t>(rect.bottom - rect.top)}));
  // The primary monitor's top left corner is the screen's origin.
  EXPECT_EQ(primary->bounds.position, (PhysicalPosition{0, 0}));
  auto all = monitors();
  EXPECT_NE(std::find(all.begin(), all.end(), *primary), all.end());
}

TEST(Monitors, MonitorAtFindsTheMonitorHoldingThePoint) {
  auto primary = primary_monitor();
  ASSERT_TRUE(primary.has_value());
  const auto& bounds = primary->bounds;
  struct Case {
    double x, y;
    bool inside;
  };
  // Right and bottom are exclusive edges. On a monitor 1920 wide at x = 0, right is 1920 and the
  // case at right - 0.5 looks up 1919.5, still within the last pixel column.
  const double right = bounds.position.x + double(bounds.size.width);
  const double bottom = bounds.position.y + double(bounds.size.height);
  const Case cases[] = {
      {bounds.position.x + 0.0, bounds.position.y + 0.0, true},
      {(bounds.position.x + right) / 2, (bounds.position.y + bottom) / 2, true},
      {right - 0.5, bottom - 0.5, true},
      {1e7, 1e7, false},
      {-1e7, 5, false},
      {1e12, 1e12, false},  // beyond the 32-bit screen
  };
  for (const auto& c : cases) {
    auto found = monitor_at(c.x, c.y);
    if (!c.inside) {
      // Another monitor may sit there only if the system says so too.
      EXPECT_FALSE(found.has_value()) << c.x << "," << c.y;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.x << "," << c.y;
    EXPECT_EQ(*found, *primary) << c.x << "," << c.y;
  }
}

TEST(Monitors, CursorPositionIsWhereTheSystemPutsThePointer) {
  POINT target{10, 20};
  if (!SetCursorPos(target.x, target.y)) GTEST_SKIP() << "the pointer cannot be moved here";
  POINT expected{};
  ASSERT_TRUE(GetCursorPos(&expected));
  auto position = cursor_position();
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(*position, (PhysicalPosition{expected.x, expected.y}));
  // The first comparison holds wherever the system put the pointer; this one also requires that it
  // went where it was sent.
  EXPECT_EQ(*position, (PhysicalPosition{target.x, target.y}));
}

}  // namespace
}  // namespace halvo::shell
