// Windows of the Windows backend: made from a window record, queried and
// changed in physical pixels, closed on request, and their events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/win32/native_window.hpp"
#include "shell/shell.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace {

using namespace std::chrono_literals;

// Differs from the codes 1 to 9 the tests exit with, so a run ended by the watchdog shows up as a
// wrong exit code.
constexpr int kWatchdogCode = -77;

// Runs `body` once the loop is ready, with the loop; `body` ends the run
// with request_exit (a watchdog ends it after 20 seconds).
int run_with(EventLoop& loop, const std::function<void()>& body) {
  // Posted before the run starts, so it also covers a body that stops early. A failed ASSERT
  // inside a body returns from that lambda alone and skips its request_exit; the watchdog then
  // ends the loop with -77.
  loop.post_after(20s, [&loop] { loop.request_exit(kWatchdogCode); });
  // An exit request without a code is refused, so the loop keeps running after a test destroys its
  // windows. One that carries a code, as from request_exit, goes through and becomes the result of
  // run().
  return loop.run([&](RunEvent& event) {
    if (event.kind == RunEventKind::Ready) body();
    // The windows a test leaves open are not the subject here.
    if (event.kind == RunEventKind::ExitRequested && !event.exit_code) event.prevent_exit = true;
  });
}

// Returns null after recording the error, so each test must check the loop with ASSERT_TRUE before
// using it.
std::unique_ptr<EventLoop> make_loop() {
  auto loop = create_event_loop();
  EXPECT_TRUE(loop.ok()) << (loop.ok() ? "" : loop.error());
  return loop.ok() ? std::move(loop).value() : nullptr;
}

// Halves round away from zero: 50 logical pixels at scale 1.25 are 62.5, giving 63. The result is
// unsigned, so this suits sizes and positions that are not negative.
std::uint32_t physical(double logical, double scale) { return static_cast<std::uint32_t>(std::lround(logical * scale)); }

// Asks the system for the title instead of the Window object, so the two can be compared. Titles
// beyond 255 characters would be cut to fit the buffer.
std::wstring window_text(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return text;
}

TEST(Window, IsMadeFromItsRecord) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  // The windows are made and checked inside the running loop. The code given to request_exit comes
  // back here and shows that the body reached its end.
  int code = run_with(*loop, [&] {
    WindowConfig config;
    config.label = "main";
    config.title = "Halvo Connect \xe2\x9c\x93";  // a check mark: UTF-8 in, UTF-16 to the system
    config.width = 320;
    config.height = 240;
    config.x = 40;
    config.y = 50;
    auto made = loop->create_window(config, nullptr);
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = made.value();
    EXPECT_EQ(window->label(), "main");
    EXPECT_EQ(window->title(), config.title);
    HWND hwnd = win32::native_handle(*window);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(window_text(hwnd), L"Halvo Connect \u2713");
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(window->flag(WindowFlag::Visible));
    EXPECT_TRUE(window->flag(WindowFlag::Decorated));
    EXPECT_TRUE(window->flag(WindowFlag::Resizable));
    EXPECT_FALSE(window->flag(WindowFlag::AlwaysOnTop));

    double scale = window->scale_factor();
    EXPECT_GE(scale, 1.0);
    // The record holds logical pixels and the window answers in physical ones. At scale 1.5, 320
    // by 240 becomes 480 by 360, and the position 40, 50 becomes 60, 75.
    EXPECT_EQ(window->inner_size(), (PhysicalSize{physical(320, scale), physical(240, scale)}));
    EXPECT_EQ(window->outer_position(), (PhysicalPosition{static_cast<std::int32_t>(physical(40, scale)),
                                                          static_cast<std::int32_t>(physical(50, scale))}));
    // The frame is around the client area.
    auto inner = window->inner_position();
    auto outer = window->outer_position();
    // The left edges may coincide, but the title bar lies above the client area, so the vertical
    // check is strict.
    EXPECT_GE(inner.x, outer.x);
    EXPECT_GT(inner.y, outer.y);
    EXPECT_GT(window->outer_size().height, window->inner_size().height);

    // The web view's host fills the client area.
    HWND host = win32::web_view_host(*window);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(GetParent(host), hwnd);
    EXPECT_TRUE(GetWindowLongPtrW(host, GWL_STYLE) & WS_CHILD);
    // WS_CLIPCHILDREN keeps the host from painting over the windows inside it.
    EXPECT_TRUE(GetWindowLongPtrW(host, GWL_STYLE) & WS_CLIPCHILDREN);
    // A client rectangle starts at 0, 0, so right and bottom are the host's width and height.
    RECT host_rect{};
    GetClientRect(host, &host_rect);
    EXPECT_EQ(host_rect.right, static_cast<LONG>(window->inner_size().width));
    EXPECT_EQ(host_rect.bottom, static_cast<LONG>(window->inner_size().height));

    auto monitor = window->current_monitor();
    ASSERT_TRUE(monitor.has_value());
    EXPECT_TRUE(monitor->bounds.contains(outer.x, outer.y));

    window->set_title("Renamed");
    EXPECT_EQ(window->title(), "Renamed");
    EXPECT_EQ(window_text(hwnd), L"Renamed");
    window->destroy();
    // The delay lets the loop handle what destroy() leaves behind before it ends. This callback
    // runs after the body has returned, so it may use the loop, which belongs to the test, but not
    // the body's own locals.
    loop->post_after(50ms, [&] { loop->request_exit(1); });
  });
  EXPECT_EQ(code, 1);
}

TEST(Window, SizePositionAndLimitsRoundTrip) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  // These live outside the body because the handler fills them during the run and they are checked
  // after it.
  std::vector<PhysicalSize> resized;
  std::vector<PhysicalPosition> moved;
  int code = run_with(*loop, [&] {
    WindowConfig config;
    config.width = 300;
    config.height = 200;
    auto made = loop->create_window(config, nullptr);
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = made.value();
    // Set after creation, so sizes and positions reported while the window was being made are not
    // collected.
    window->set_event_handler([&](const WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::Resized) resized.push_back({event.width, event.height});
      if (event.kind == WindowEvent::Kind::Moved) moved.push_back({event.x, event.y});
      return false;
    });

    window->set_inner_size({500, 400});
    // The new size is read back without returning to the loop, so a setter has to take effect
    // before it returns. The checks below rely on this too.
    EXPECT_EQ(window->inner_size(), (PhysicalSize{500, 400}));
    window->set_outer_position({100, 120});
    EXPECT_EQ(window->outer_position(), (PhysicalPosition{100, 120}));
    window->set_outer_position({130, 90});
    EXPECT_EQ(window->outer_position(), (PhysicalPosition{130, 90}));

    // The minimum holds against a smaller size, and applies at once.
    window->set_min_inner_size(PhysicalSize{400, 300});
    // 100 by 100 is below the minimum of 400 by 300 and is raised to it in both directions. 450 by
    // 350 is above it and passes unchanged.
    window->set_inner_size({100, 100});
    EXPECT_EQ(window->inner_size(), (PhysicalSize{400, 300}));
    window->set_inner_size({450, 350});
    EXPECT_EQ(window->inner_size(), (PhysicalSize{450, 350}));
    // Without a value the limit is lifted; 200 by 150, below the old minimum, shows that nothing
    // of it remains.
    window->set_min_inner_size(std::nullopt);
    window->set_inner_size({200, 150});
    EXPECT_EQ(window->inner_size(), (PhysicalSize{200, 150}));

    window->set_max_inner_size(PhysicalSize{250, 180});
    // 600 by 500 is cut to the maximum of 250 by 180. After that limit is lifted, 260 by 190, just
    // above it, is accepted.
    window->set_inner_size({600, 500});
    EXPECT_EQ(window->inner_size(), (PhysicalSize{250, 180}));
    window->set_max_inner_size(std::nullopt);
    window->set_inner_size({260, 190});
    EXPECT_EQ(window->inner_size(), (PhysicalSize{260, 190}));
    // Setting a larger minimum grows the window at once.
    window->set_min_inner_size(PhysicalSize{280, 210});
    // The window was 260 by 190, and no size was set in between: the new minimum alone made it
    // larger.
    EXPECT_EQ(window->inner_size(), (PhysicalSize{280, 210}));

    window->destroy();
    loop->post_after(50ms, [&] { loop->request_exit(2); });
  });
  EXPECT_EQ(code, 2);
  // Each change was reported, in physical pixels.
  auto has_size = [&](PhysicalSize size) { return std::find(resized.begin(), resized.end(), size) != resized.end(); };
  EXPECT_TRUE(has_size({500, 400}));
  EXPECT_TRUE(has_size({400, 300}));
  EXPECT_TRUE(has_size({250, 180}));
  // The refused 100 by 100 must not appear even briefly; handlers hear of the size the window
  // really took.
  EXPECT_FALSE(has_size({100, 100}));
  EXPECT_NE(std::find(moved.begin(), moved.end(), PhysicalPosition{100, 120}), moved.end());
  EXPECT_NE(std::find(moved.begin(), moved.end(), PhysicalPosition{130, 90}), moved.end());
}

TEST(Window, CloseAsksTheHandlerWhichMayKeepItOpen) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::vector<std::string> events;
  // The handler returns this value: true keeps the window open when a close is requested, false
  // lets it go. The timer below flips it between the two attempts.
  bool keep_open = true;
  // Kept outside the body because the timers use it after the body has returned, and the closed
  // window is queried once the run is over.
  std::shared_ptr<Window> window;
  int code = run_with(*loop, [&] {
    WindowConfig config;
    config.width = 200;
    config.height = 150;
    auto made = loop->create_window(config, nullptr);
    ASSERT_TRUE(made.ok()) << made.error();
    window = made.value();
    window->set_event_handler([&](const WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::CloseRequested) events.push_back(keep_open ? "close kept" : "close");
      if (event.kind == WindowEvent::Kind::Destroyed) events.push_back("destroyed");
      return keep_open;
    });
    window->close();
    // Waiting before looking makes the check hold whether close() acts at once or through the
    // message queue. The second timer does the same for the second attempt.
    loop->post_after(100ms, [&] {
      events.push_back(window->is_open() ? "still open" : "gone");
      keep_open = false;
      window->close();
      loop->post_after(100ms, [&] {
        events.push_back(window->is_open() ? "still open" : "gone");
        loop->request_exit(3);
      });
    });
  });
  EXPECT_EQ(code, 3);
  // The first attempt gives the first two entries. The second is asked about again, then destroys
  // the window, and the last timer finds it gone.
  EXPECT_EQ(events, (std::vector<std::string>{"close kept", "still open", "close", "destroyed", "gone"}));
  EXPECT_FALSE(window->is_open());
  // The Window object outlives its system window through the shared pointer, so its handles have
  // to read as null and not as stale values.
  EXPECT_EQ(win32::native_handle(*window), nullptr);
  EXPECT_EQ(win32::web_view_host(*window), nullptr);
  // A destroyed window answers zeros and ignores changes.
  EXPECT_EQ(window->inner_size(), PhysicalSize{});
  window->set_inner_size({300, 300});
  EXPECT_EQ(window->title(), "");
}

// A handler that throws neither ends the program nor keeps the window.
TEST(Window, AThrowingHandlerDoesNotKeepTheWindow) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::shared_ptr<Window> window;
  int code = run_with(*loop, [&] {
    WindowConfig config;
    auto made = loop->create_window(config, nullptr);
    ASSERT_TRUE(made.ok()) << made.error();
    window = made.value();
    // This throws for every event it receives, not just the close request. The exception must not
    // pass through the window procedure into system code; exit code 4 below shows that the loop
    // kept running.
    window->set_event_handler([](const WindowEvent&) -> bool { throw std::runtime_error("handler failure"); });
    window->close();
    loop->post_after(100ms, [&] { loop->request_exit(4); });
  });
  EXPECT_EQ(code, 4);
  // A throw counts as no wish to keep the window, so the close goes ahead.
  EXPECT_FALSE(window->is_open());
}

TEST(Window, IconIsSetBigAndSmall) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  int code = run_with(*loop, [&] {
    // Four bytes per pixel, 16 * 16 * 4 = 1024 in all. The loop sets the first and fourth byte of
    // each pixel and leaves green and blue at zero.
    RgbaIcon icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
      icon.rgba[i] = 200;      // red
      icon.rgba[i + 3] = 255;  // opaque
    }
    WindowConfig config;
    auto made = loop->create_window(config, &icon);
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = made.value();
    HWND hwnd = win32::native_handle(*window);
    // One picture must serve both sizes; a window given just one of them would return null for the
    // other.
    for (WPARAM which : {WPARAM{ICON_BIG}, WPARAM{ICON_SMALL}}) {
      auto handle = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, which, 0));
      ASSERT_NE(handle, nullptr);
      // GetIconInfo makes new bitmaps that the caller has to delete, hence the two DeleteObject
      // calls. The icon itself stays in use by the window and must not be destroyed here.
      ICONINFO info{};
      ASSERT_TRUE(GetIconInfo(handle, &info));
      BITMAP bitmap{};
      ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
      EXPECT_EQ(bitmap.bmWidth, 16);
      EXPECT_EQ(bitmap.bmHeight, 16);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
    // The handle is kept for comparison only, since the old icon may no longer exist once it has
    // been replaced.
    auto before = SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0);
    RgbaIcon bigger{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 255)};
    window->set_icon(bigger);
    auto after = SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0);
    EXPECT_NE(after, 0);
    EXPECT_NE(after, before);
    // Bytes that do not match the size leave the icon as it was.
    RgbaIcon broken{32, 32, std::vector<std::uint8_t>(10)};
    // A 32 by 32 icon needs 4096 bytes and this one has 10. Keeping the same handle shows that the
    // old icon was neither replaced nor removed.
    window->set_icon(broken);
    EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), after);
    window->destroy();
    loop->post_after(50ms, [&] { loop->request_exit(5); });
  });
  EXPECT_EQ(code, 5);
}

TEST(Window, FlagsFollowTheRecordAndTheirSetters) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  int code = run_with(*loop, [&] {
    WindowConfig config;
    config.resizable = false;
    config.always_on_top = true;
    config.minimizable = false;
    config.theme = Theme::Dark;
    auto made = loop->create_window(config, nullptr);
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = made.value();
    EXPECT_FALSE(window->flag(WindowFlag::Resizable));
    EXPECT_TRUE(window->flag(WindowFlag::AlwaysOnTop));
    EXPECT_FALSE(window->flag(WindowFlag::Minimizable));
    EXPECT_EQ(window->theme(), Theme::Dark);
    struct Row {
      WindowFlag flag;
      bool on;
    };
    // The rows run in order on one window, so each starts from the state the earlier ones left.
    // Decorated, Enabled, Visible and Focusable are switched off and then on again, so the window
    // is visible and enabled when it is maximized below.
    const Row rows[] = {
        {WindowFlag::Resizable, true},    {WindowFlag::AlwaysOnTop, false}, {WindowFlag::Minimizable, true},
        {WindowFlag::Maximizable, false}, {WindowFlag::Decorated, false},   {WindowFlag::Decorated, true},
        {WindowFlag::Enabled, false},     {WindowFlag::Enabled, true},      {WindowFlag::SkipTaskbar, true},
        {WindowFlag::Closable, false},    {WindowFlag::Visible, false},     {WindowFlag::Visible, true},
        {WindowFlag::Focusable, false},   {WindowFlag::Focusable, true},
    };
    for (const auto& row : rows) {
      window->set_flag(row.flag, row.on);
      EXPECT_EQ(window->flag(row.flag), row.on) << static_cast<int>(row.flag) << " " << row.on;
    }
    // Maximizable was turned off in the table, yet setting the state from code must still work:
    // that flag does not stop the program itself.
    window->set_flag(WindowFlag::Maximized, true);
    EXPECT_TRUE(window->flag(WindowFlag::Maximized));
    window->set_flag(WindowFlag::Maximized, false);
    EXPECT_FALSE(window->flag(WindowFlag::Maximized));
    window->destroy();
    loop->post_after(50ms, [&] { loop->request_exit(6); });
  });
  EXPECT_EQ(code, 6);
}

TEST(Window, CentresOnTheWorkArea) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  int code = run_with(*loop, [&] {
    WindowConfig config;
    config.width = 300;
    config.height = 200;
    config.center = true;
    auto made = loop->create_window(config, nullptr);
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = made.value();
    HWND hwnd = win32::native_handle(*window);
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the structure's size is filled in first.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info));
    auto position = window->outer_position();
    auto size = window->outer_size();
    const RECT& area = info.rcWork;
    // The work area leaves out the taskbar. For an area from 0 to 1920 and a window 316 wide, x
    // should be (1920 - 316) / 2 = 802, give or take a pixel of rounding. The cast to LONG keeps
    // the subtraction signed, so a window larger than the area gives a negative offset and does
    // not wrap.
    EXPECT_LE(std::abs(position.x - (area.left + (area.right - area.left - static_cast<LONG>(size.width)) / 2)), 1);
    EXPECT_LE(std::abs(position.y - (area.top + (area.bottom - area.top - static_cast<LONG>(size.height)) / 2)), 1);
    window->destroy();
    loop->post_after(50ms, [&] { loop->request_exit(7); });
  });
  EXPECT_EQ(code, 7);
}


// The desktop's theme and a new monitor scale, as the system announces them.
TEST(Window, ReportsThemeAndScaleChanges) {
  // The app theme is a per-user registry value, so this test changes the real setting of the
  // account it runs under and has to put it back.
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                            nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  DWORD saved = 0, saved_size = sizeof saved;
  // Remembers whether the value existed at all, because restoring a missing value means deleting
  // it, not writing 0.
  bool had = RegQueryValueExW(raw, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved),
                              &saved_size) == ERROR_SUCCESS;
  auto set_light = [raw](DWORD value) {
    RegSetValueExW(raw, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };
  // Start from light whatever the user has chosen, so that the first switch to dark is a real
  // change.
  set_light(1);

  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::vector<std::string> themes;
  std::vector<WindowEvent> scales;
  Theme theme_after_dark = Theme::Light;
  // A 700 by 500 place given by its edges: left 200, top 150, right 900, bottom 650.
  RECT suggested{200, 150, 200 + 700, 150 + 500};
  RECT after{};
  int code = run_with(*loop, [&] {
    WindowConfig config;
    auto made = loop->create_window(config, nullptr);
    ASSERT_TRUE(made.ok()) << made.error();
    auto window = made.value();
    EXPECT_EQ(window->theme(), Theme::Light);
    window->set_event_handler([&](const WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::ThemeChanged) themes.push_back(event.dark ? "dark" : "light");
      if (event.kind == WindowEvent::Kind::ScaleChanged) scales.push_back(event);
      return false;
    });
    HWND hwnd = win32::native_handle(*window);
    // SendMessageW returns after the window procedure has handled the message, so the theme and
    // the events can be checked straight away. The text is the one Windows sends when its colours
    // change.
    auto announce = [hwnd] {
      SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    };
    set_light(0);
    announce();
    theme_after_dark = window->theme();
    announce();  // no change: nothing reported
    // A setting change of another kind, sent while the theme is still dark, must not be reported
    // either.
    SendMessageW(hwnd, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Policy"));
    set_light(1);
    announce();

    // 144 DPI: the window takes the place the system suggests.
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    // Read before destroy(), while the handle is still valid, and compared after the run.
    GetWindowRect(hwnd, &after);
    window->destroy();
    loop->post_after(50ms, [&] { loop->request_exit(8); });
  });
  // The user's setting is restored ahead of the checks below, so a failing ASSERT among them
  // cannot leave it changed.
  if (had) {
    RegSetValueExW(raw, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&saved), sizeof saved);
  } else {
    RegDeleteValueW(raw, L"AppsUseLightTheme");
  }
  RegCloseKey(raw);
  EXPECT_EQ(code, 8);
  // Three colour announcements and one of another kind give two events, since the window reports a
  // change of theme and not each message.
  EXPECT_EQ(themes, (std::vector<std::string>{"dark", "light"}));
  EXPECT_EQ(theme_after_dark, Theme::Dark);
  EXPECT_EQ(after.left, suggested.left);
  EXPECT_EQ(after.top, suggested.top);
  EXPECT_EQ(after.right, suggested.right);
  EXPECT_EQ(after.bottom, suggested.bottom);
  ASSERT_EQ(scales.size(), 1u);
  // Scale 1 is 96 DPI, so 144 / 96 = 1.5.
  EXPECT_DOUBLE_EQ(scales[0].scale_factor, 1.5);
  EXPECT_GT(scales[0].width, 0u);
  EXPECT_LT(scales[0].width, 700u);  // the inner size, inside the frame
}


// Giving the focus to one window takes it from the other.
TEST(Window, ReportsFocusChanges) {
  auto loop = make_loop();
  ASSERT_TRUE(loop);
  std::vector<std::string> events;
  int code = run_with(*loop, [&] {
    WindowConfig config;
    config.width = 200;
    config.height = 150;
    auto a = loop->create_window(config, nullptr);
    auto b = loop->create_window(config, nullptr);
    ASSERT_TRUE(a.ok() && b.ok());
    auto first = a.value(), second = b.value();
    // The first window takes the focus before the handlers are set, so this initial change is not
    // recorded and the list starts with the switch to the second.
    first->focus();
    first->set_event_handler([&](const WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::Focused) events.push_back("first focused");
      if (event.kind == WindowEvent::Kind::Blurred) events.push_back("first blurred");
      return false;
    });
    second->set_event_handler([&](const WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::Focused) events.push_back("second focused");
      if (event.kind == WindowEvent::Kind::Blurred) events.push_back("second blurred");
      return false;
    });
    second->focus();
    // The focus has moved by the time focus() returns, and the flag must agree in both windows.
    EXPECT_TRUE(second->flag(WindowFlag::Focused));
    EXPECT_FALSE(first->flag(WindowFlag::Focused));
    first->focus();
    EXPECT_TRUE(first->flag(WindowFlag::Focused));
    // Closing moves the focus again; that is not what is counted here.
    first->set_event_handler({});
    // Both handlers go before either window is destroyed, because destroying the first may hand
    // the focus to the second.
    second->set_event_handler({});
    first->destroy();
    second->destroy();
    loop->post_after(50ms, [&] { loop->request_exit(9); });
  });
  EXPECT_EQ(code, 9);
  // Each switch gives two entries, the loss before the gain: second->focus() makes the first pair
  // and first->focus() the second.
  EXPECT_EQ(events, (std::vector<std::string>{"first blurred", "second focused", "second blurred", "first focused"}));
}

}  // namespace
}  // namespace halvo::shell
