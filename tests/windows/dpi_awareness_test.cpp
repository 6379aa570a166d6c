// The order in which the process asks to be DPI aware, by which functions
// the system has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/win32/dpi_awareness.hpp"

namespace halvo::shell::win32 {
namespace {

std::string name_of(DPI_AWARENESS_CONTEXT context) {
  if (context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) return "context(-4)";
  if (context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) return "context(-3)";
  return "context(other)";
}

struct Case {
  const char* name;
  bool has_context, context_v2_works, has_awareness, has_aware;
  std::vector<std::string> expected;
};

TEST(DpiAwareness, FallbackOrder) {
  const Case cases[] = {
      {"per-monitor v2 accepted", true, true, true, true, {"context(-4)"}},
      {"v2 refused, per-monitor next", true, false, true, true, {"context(-4)", "context(-3)"}},
      {"no context call: shcore", false, false, true, true, {"awareness(2)"}},
      {"only the oldest call", false, false, false, true, {"aware()"}},
      {"nothing at all", false, false, false, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    DpiAwarenessCalls system;
    if (c.has_context) {
      system.set_context = [&](DPI_AWARENESS_CONTEXT context) {
        calls.push_back(name_of(context));
        return context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ? c.context_v2_works : true;
      };
    }
    if (c.has_awareness) system.set_awareness = [&](int level) { calls.push_back("awareness(" + std::to_string(level) + ")"); };
    if (c.has_aware) system.set_aware = [&] { calls.push_back("aware()"); };
    apply_dpi_awareness(system);
    EXPECT_EQ(calls, c.expected) << c.name;
  }
}

// The system's own functions are found where the system has them.
TEST(DpiAwareness, FindsTheSystemsFunctions) {
  auto calls = system_dpi_awareness_calls();
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  EXPECT_EQ(static_cast<bool>(calls.set_context), GetProcAddress(user32, "SetProcessDpiAwarenessContext") != nullptr);
  EXPECT_EQ(static_cast<bool>(calls.set_aware), GetProcAddress(user32, "SetProcessDPIAware") != nullptr);
  EXPECT_TRUE(calls.set_context || calls.set_awareness || calls.set_aware);
}

// A client area of a size, framed: the frame's rectangle holds it, and the
// system's own conversion agrees.
TEST(DpiAwareness, OuterRectangleHoldsTheClientArea) {
  RECT client{0, 0, 400, 300};
  DWORD style = WS_OVERLAPPEDWINDOW;
  RECT outer = outer_rect_for_client(client, style, 0, false, dpi_for_window(nullptr));
  EXPECT_LE(outer.left, 0);
  EXPECT_LE(outer.top, 0);
  EXPECT_GE(outer.right - outer.left, 400);
  EXPECT_GT(outer.bottom - outer.top, 300);  // a caption at least
  RECT expected = client;
  ASSERT_TRUE(AdjustWindowRectEx(&expected, style, FALSE, 0));
  EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
  EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
}

}  // namespace
}  // namespace halvo::shell::win32
