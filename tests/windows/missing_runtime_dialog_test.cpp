// The missing-runtime dialog, shown for real and dismissed by its OK button
// from a task that the dialog's own message loop runs.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/win32/missing_runtime_dialog.hpp"
#include "shell/shell.hpp"

namespace halvo::shell {
namespace {

using namespace std::chrono_literals;

// Shows the missing-runtime dialog on a real event loop and records what it held. The call that
// shows it blocks, so a polling task is queued first; the dialog's message loop runs that task on
// the same thread, where it fills a SeenDialog and presses OK. Only then does the blocked call
// return and the Ready handler request exit code 0. A 30 second task requests -1 instead, so an
// overdue run shows up as a wrong code.
struct SeenDialog {
  bool found = false;
  std::wstring title;
  std::vector<std::wstring> texts;  // of the dialog's controls
  bool clicked = false;
};

// The data parameter carries the address of the vector to append to. TRUE keeps the enumeration
// going; FALSE would end it at this child. Controls without text add nothing.
BOOL CALLBACK collect_text(HWND child, LPARAM data) {
  wchar_t text[1024] = {};
  GetWindowTextW(child, text, 1024);
  if (text[0]) reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text);
  return TRUE;
}

// Looks for the dialog until it is there, then presses its OK button.
void dismiss_when_shown(EventLoop& loop, SeenDialog& seen, int tries = 100) {
  // One look plus up to 100 retries, 100 ms apart, gives up after about ten seconds, well before
  // the tests' 30 second limit. The task holds references, so loop and seen must outlive it.
  loop.post_after(100ms, [&loop, &seen, tries] {
    HWND dialog = FindWindowW(nullptr, L"Error");
    // FindWindowW searches the whole desktop and "Error" is a common title, so a window of another
    // thread counts as not shown yet.
    if (!dialog || GetWindowThreadProcessId(dialog, nullptr) != GetCurrentThreadId()) {
      if (tries > 0) dismiss_when_shown(loop, seen, tries - 1);
      return;
    }
    seen.found = true;
    wchar_t title[64] = {};
    GetWindowTextW(dialog, title, 64);
    seen.title = title;
    EnumChildWindows(dialog, collect_text, reinterpret_cast<LPARAM>(&seen.texts));
    seen.clicked = true;
    // Sent last, because OK closes the dialog and its title and texts could not be read
    // afterwards.
    SendMessageW(dialog, TDM_CLICK_BUTTON, IDOK, 0);
  });
}

bool mentions(const std::vector<std::wstring>& texts, const std::wstring& part) {
  for (const auto& text : texts) {
    if (text.find(part) != std::wstring::npos) return true;
  }
  return false;
}

TEST(MissingRuntimeDialog, ConfigurationOfTheDialog) {
  TASKDIALOGCONFIG config = win32::missing_runtime_dialog_config();
  EXPECT_EQ(config.cbSize, sizeof config);
  EXPECT_EQ(config.hwndParent, nullptr);
  EXPECT_EQ(config.dwFlags, 9);
  EXPECT_EQ(config.dwCommonButtons, TDCBF_OK_BUTTON);
  EXPECT_STREQ(config.pszWindowTitle, L"Error");
  EXPECT_EQ(config.pszMainIcon, TD_ERROR_ICON);
  EXPECT_EQ(config.pszMainInstruction, nullptr);
  EXPECT_NE(config.pfCallback, nullptr);
  EXPECT_STREQ(config.pszContent,
               L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
               L"<A href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
               L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\nYou may have it installed on "
               L"another user account, but it is not available for this one.\n");
  // Notifications other than a link click are answered and ignored.
  EXPECT_EQ(config.pfCallback(nullptr, TDN_CREATED, 0, 0, 0), S_OK);
  // A task dialog stays open when its callback answers a button click with anything but S_OK, so
  // this answer is what lets OK close it.
  EXPECT_EQ(config.pfCallback(nullptr, TDN_BUTTON_CLICKED, IDOK, 0, 0), S_OK);
}

TEST(MissingRuntimeDialog, IsShownUntilDismissed) {
  auto made = create_event_loop();
  ASSERT_TRUE(made.ok()) << made.error();
  auto loop = std::move(made).value();
  SeenDialog seen;
  bool returned = false;
  loop->post_after(30s, [&] { loop->request_exit(-1); });
  int code = loop->run([&](RunEvent& event) {
    if (event.kind != RunEventKind::Ready) return;
    dismiss_when_shown(*loop, seen);
    loop->show_missing_runtime_dialog();
    returned = true;
    loop->request_exit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(returned);
  ASSERT_TRUE(seen.found) << "no dialog titled Error was shown";
  EXPECT_EQ(seen.title, L"Error");
  EXPECT_TRUE(mentions(seen.texts, L"Could not find the WebView2 Runtime.")) << "the dialog's text is not shown";
}

// Without a runtime, making a web view shows the dialog, then fails.
TEST(MissingRuntimeDialog, WebViewCreationFailsAfterTheDialog) {
  auto made = create_event_loop();
  ASSERT_TRUE(made.ok()) << made.error();
  auto loop = std::move(made).value();
  if (loop->runtime_present()) GTEST_SKIP() << "a WebView2 runtime is installed here";
  SeenDialog seen;
  std::string error;
  loop->post_after(30s, [&] { loop->request_exit(-1); });
  int code = loop->run([&](RunEvent& event) {
    if (event.kind == RunEventKind::ExitRequested && !event.exit_code) event.prevent_exit = true;
    if (event.kind != RunEventKind::Ready) return;
    WindowConfig config;
    auto window = loop->create_window(config, nullptr);
    // A failed ASSERT leaves only this lambda, not the test. The loop then keeps running until the
    // 30 second task ends it with -1.
    ASSERT_TRUE(window.ok()) << window.error();
    dismiss_when_shown(*loop, seen);
    WebViewOptions options;
    options.label = "main";
    options.url = "https://app.example.com/";
    auto webview = loop->create_webview(*window.value(), std::move(options));
    EXPECT_FALSE(webview.ok());
    if (!webview.ok()) error = webview.error();
    window.value()->destroy();
    loop->request_exit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(seen.found);
  EXPECT_EQ(error, "Could not find the webview runtime, make sure it is installed");
}

}  // namespace
}  // namespace halvo::shell
