// The GTK window shell's window and web view queries and changes that the
// end-to-end tests cannot reach from a page: the inspector of a web view
// whose devtools are on (release builds leave them off), and the theme a
// window reports as the desktop's preference changes. Needs a display (Xvfb).
#include <gtest/gtest.h>

#include <chrono>

#include "shell/gtk/backend.hpp"
#include "shell/shell.hpp"
#include "shell/gtk/webview.hpp"

namespace halvo::shell {
namespace {

using namespace std::chrono_literals;

class Devtools : public ::testing::TestWithParam<bool> {};

TEST_P(Devtools, ToggleOpensAndClosesTheInspectorOnlyWhereEnabled) {
  const bool enabled = GetParam();
  auto created = create_event_loop();
  ASSERT_TRUE(created) << created.error();
  EventLoop& loop = *created.value();
  std::shared_ptr<Window> window;
  std::shared_ptr<WebView> view;
  std::vector<bool> open;  // after each toggle
  loop.run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    WindowConfig config;
    config.label = "inspected";
    auto made = loop.create_window(config, nullptr);
    ASSERT_TRUE(made) << made.error();
    window = made.value();
    WebViewOptions options;
    options.label = "inspected";
    options.url = "about:blank";
    options.devtools = enabled;
    auto made_view = loop.create_webview(*window, std::move(options));
    ASSERT_TRUE(made_view) << made_view.error();
    view = made_view.value();
    EXPECT_EQ(view->devtools_enabled(), enabled);
    auto is_open = [&] { return static_cast<gtk::GtkShellWebView&>(*view).devtools_open(); };
    loop.post_after(200ms, [&, is_open] {
      EXPECT_FALSE(is_open());
      view->toggle_devtools();
    });
    loop.post_after(1200ms, [&, is_open] {
      open.push_back(is_open());
      view->toggle_devtools();
    });
    loop.post_after(2200ms, [&, is_open] {
      open.push_back(is_open());
      window->close();
    });
  });
  ASSERT_TRUE(view);
  EXPECT_EQ(open, (std::vector<bool>{enabled, false}));
}

INSTANTIATE_TEST_SUITE_P(GtkShell, Devtools, ::testing::Bool());

TEST(GtkShellWindow, ReportsTheDesktopsThemeAndWhatWasSet) {
  auto created = create_event_loop();
  ASSERT_TRUE(created) << created.error();
  EventLoop& loop = *created.value();
  std::shared_ptr<Window> window;
  std::vector<Theme> themes;
  loop.run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    WindowConfig config;
    config.label = "flags";
    config.maximizable = false;
    config.always_on_top = true;
    auto made = loop.create_window(config, nullptr);
    ASSERT_TRUE(made) << made.error();
    window = made.value();
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    themes.push_back(window->theme());
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    themes.push_back(window->theme());
    g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    themes.push_back(window->theme());

    // Settings GTK keeps no record of come from the window record.
    EXPECT_FALSE(window->flag(WindowFlag::Maximizable));
    EXPECT_TRUE(window->flag(WindowFlag::Minimizable));
    EXPECT_TRUE(window->flag(WindowFlag::AlwaysOnTop));
    window->set_flag(WindowFlag::AlwaysOnBottom, true);
    EXPECT_FALSE(window->flag(WindowFlag::AlwaysOnTop)) << "above and below at once";
    EXPECT_TRUE(window->flag(WindowFlag::AlwaysOnBottom));
    for (auto flag : {WindowFlag::Resizable, WindowFlag::Decorated, WindowFlag::Closable, WindowFlag::Enabled,
                      WindowFlag::SkipTaskbar, WindowFlag::Focusable}) {
      bool before = window->flag(flag);
      window->set_flag(flag, !before);
      EXPECT_EQ(window->flag(flag), !before) << static_cast<int>(flag);
    }
    window->destroy();
    EXPECT_TRUE(window->is_open()) << "destroyed at once, not later";
  });
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->is_open());
  EXPECT_EQ(window->inner_size(), PhysicalSize{}) << "a destroyed window answers zeros";
  EXPECT_EQ(themes, (std::vector<Theme>{Theme::Light, Theme::Dark, Theme::Light}));
}

}  // namespace
}  // namespace halvo::shell
