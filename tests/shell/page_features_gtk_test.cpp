// Right-clicks through the X server in a real web view: the context menu
// the program leaves a page (no entry that opens a web view of the
// engine's own, the inspector only where devtools are on) and spelling
// guesses for a misspelled word in an editable field. Needs a display (Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include "shell/gtk/backend.hpp"
#include "shell/gtk/webview.hpp"
#include "shell/shell.hpp"

namespace halvo::shell {
namespace {

using namespace std::chrono_literals;

// A link at the top left, and a text field below it into which the page
// types a misspelled word, as a user would.
constexpr const char* kPage = R"(<!doctype html>
<style>body { margin: 0 } a, textarea { position: fixed; left: 0; font: 20px monospace }
a { top: 0 } textarea { top: 100px; width: 300px; height: 60px }</style>
<a href="/elsewhere">a link here</a>
<textarea spellcheck="true"></textarea>
<script>
const field = document.querySelector("textarea");
field.focus();
document.execCommand("insertText", false, "wrold ");
</script>)";

struct MenuSeen {
  std::vector<WebKitContextMenuAction> actions;
  std::vector<std::string> guesses;
};

gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto* seen = static_cast<std::vector<MenuSeen>*>(data);
  MenuSeen entry;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    auto action = webkit_context_menu_item_get_stock_action(item);
    entry.actions.push_back(action);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) {
      GtkAction* gtk_action = nullptr;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_action = webkit_context_menu_item_get_action(item);
      if (gtk_action) entry.guesses.emplace_back(gtk_action_get_label(gtk_action));
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
  }
  seen->push_back(std::move(entry));
  return TRUE;  // seen; no menu is shown
}

// A real right-click at (x, y) in the web view, through XTEST: the engine
// takes events a program only sends for synthetic and ignores them.
void right_click(WebKitWebView* view, int x, int y) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(window));
  XTestFakeMotionEvent(display, -1, origin_x + x, origin_y + y, CurrentTime);
  XTestFakeButtonEvent(display, 3, True, 100);
  XTestFakeButtonEvent(display, 3, False, 200);
  XFlush(display);
}

bool has(const MenuSeen& menu, WebKitContextMenuAction action) {
  for (auto seen : menu.actions) {
    if (seen == action) return true;
  }
  return false;
}

// The menus of a right-click on the link and one on the misspelled word.
std::vector<MenuSeen> right_click_link_and_word(bool devtools) {
  setenv("LANGUAGE", "en_US", 1);
  std::vector<MenuSeen> seen;
  auto created = create_event_loop();
  if (!created) {
    ADD_FAILURE() << created.error();
    return seen;
  }
  EventLoop& loop = *created.value();
  std::shared_ptr<Window> window;
  std::shared_ptr<WebView> view;
  loop.run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    WindowConfig config;
    config.label = "menus";
    auto made = loop.create_window(config, nullptr);
    ASSERT_TRUE(made) << made.error();
    window = made.value();
    WebViewOptions options;
    options.label = "menus";
    options.url = "shell://localhost/";
    options.devtools = devtools;
    options.schemes = {{"shell", [](SchemeRequest, SchemeResponder respond) {
                          respond(SchemeResponse{200, {{"Content-Type", "text/html"}}, kPage});
                        }}};
    auto made_view = loop.create_webview(*window, std::move(options));
    ASSERT_TRUE(made_view) << made_view.error();
    view = made_view.value();
    WebKitWebView* engine = static_cast<gtk::GtkShellWebView&>(*view).engine_view();
    g_signal_connect(engine, "context-menu", G_CALLBACK(record_menu), &seen);
    loop.post_after(2000ms, [engine] { right_click(engine, 20, 10); });
    loop.post_after(3000ms, [engine] { right_click(engine, 20, 112); });
    loop.post_after(4000ms, [&] { window->close(); });
  });
  return seen;
}

TEST(GtkShellContextMenu, OffersNoNewWindowsNorTheInspectorWithoutDevtoolsAndGuessesSpelling) {
  auto seen = right_click_link_and_word(false);
  ASSERT_EQ(seen.size(), 2u);
  const MenuSeen& link = seen[0];
  EXPECT_TRUE(has(link, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
  EXPECT_TRUE(has(link, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD));
  EXPECT_FALSE(has(link, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW));
  EXPECT_FALSE(has(link, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  ASSERT_FALSE(link.actions.empty());
  EXPECT_NE(link.actions.back(), WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION) << "a separator left at the end";

  const MenuSeen& word = seen[1];
  EXPECT_TRUE(has(word, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS));
  EXPECT_NE(std::find(word.guesses.begin(), word.guesses.end(), "world"), word.guesses.end());
  EXPECT_FALSE(has(word, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
}

TEST(GtkShellContextMenu, KeepsTheInspectorWhereDevtoolsAreOn) {
  auto seen = right_click_link_and_word(true);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(has(seen[0], WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT));
  EXPECT_FALSE(has(seen[0], WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW));
}

}  // namespace
}  // namespace halvo::shell
