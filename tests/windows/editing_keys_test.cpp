// Editing items typed as the engine's own shortcuts: which chord each item
// is, and that typed chords reach the focused control as real key input
// (select all, copy, cut, paste, undo through an edit control).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/win32/editing_keys.hpp"

namespace halvo::shell::win32 {
namespace {

// Checks the mapping from editing menu items to key chords, then types those chords into a real
// edit control. The first test needs no window: six items give a Control chord without Shift, and
// the other items tried give none. The second creates a window, focuses its edit control and types
// chords with type_key_chord. Typed keys arrive as queued messages, so settle has to pump them
// before a result is read through text_of or clipboard_text.
TEST(EditingChord, IsTheEngineShortcutOfEachEditingItem) {
  struct Case {
    PredefinedMenuItem item;
    WORD key;
    bool shift;
  };
  const Case cases[] = {
      {PredefinedMenuItem::Copy, 'C', false},      {PredefinedMenuItem::Cut, 'X', false},
      {PredefinedMenuItem::Paste, 'V', false},     {PredefinedMenuItem::SelectAll, 'A', false},
      {PredefinedMenuItem::Undo, 'Z', false},      {PredefinedMenuItem::Redo, 'Y', false},
  };
  for (const auto& c : cases) {
    auto chord = editing_chord(c.item);
    ASSERT_TRUE(chord) << static_cast<int>(c.item);
    EXPECT_EQ(chord->key, c.key);
    EXPECT_TRUE(chord->control);
    EXPECT_EQ(chord->shift, c.shift);
  }
  for (auto other : {PredefinedMenuItem::Quit, PredefinedMenuItem::About, PredefinedMenuItem::Separator,
                     PredefinedMenuItem::Minimize, PredefinedMenuItem::CloseWindow}) {
    EXPECT_FALSE(editing_chord(other)) << static_cast<int>(other);
  }
}

std::wstring text_of(HWND control) {
  wchar_t text[256] = {};
  GetWindowTextW(control, text, 256);
  return text;
}

std::wstring clipboard_text(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  // The clipboard keeps ownership of this handle, so it is locked for reading and unlocked, but
  // not freed.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Lets the typed keys arrive and be handled.
void settle() {
  // Twenty rounds with a 10 ms pause, at least 200 ms in all. PeekMessageW does not wait, so
  // draining the queue once could finish before the typed input has reached it.
  for (int i = 0; i < 20; ++i) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(EditingChord, TypedChordsReachTheFocusedControl) {
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"editing", WS_POPUP | WS_VISIBLE, 50, 50, 300, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  HWND edit = CreateWindowExW(0, L"EDIT", L"typed text", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 300, 30,
                              window, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  // Typed input goes to the foreground window's focused control, so both must be set before the
  // first chord.
  SetForegroundWindow(window);
  SetFocus(edit);
  // Starts with nothing selected, so a copy of the whole text can only come from the select-all
  // chord.
  SendMessageW(edit, EM_SETSEL, 0, 0);
  settle();
  ASSERT_EQ(GetFocus(), edit);

  ASSERT_TRUE(type_key_chord(*editing_chord(PredefinedMenuItem::SelectAll)));
  ASSERT_TRUE(type_key_chord(*editing_chord(PredefinedMenuItem::Copy)));
  settle();
  EXPECT_EQ(clipboard_text(window), L"typed text");

  // Relies on the selection that select all left behind; the cut empties the control and refills
  // the clipboard for the pastes.
  ASSERT_TRUE(type_key_chord(*editing_chord(PredefinedMenuItem::Cut)));
  settle();
  EXPECT_EQ(text_of(edit), L"");
  ASSERT_TRUE(type_key_chord(*editing_chord(PredefinedMenuItem::Paste)));
  // The first paste leaves the caret after its text, so the second one appends and the text
  // appears twice.
  ASSERT_TRUE(type_key_chord(*editing_chord(PredefinedMenuItem::Paste)));
  settle();
  EXPECT_EQ(text_of(edit), L"typed texttyped text");
  ASSERT_TRUE(type_key_chord(*editing_chord(PredefinedMenuItem::Undo)));
  settle();
  // Checks only that the text changed, since how much one undo takes back is up to the control.
  EXPECT_NE(text_of(edit), L"typed texttyped text") << "undo reached the control";
  // GetKeyState follows the messages this thread has already handled, so the check comes after
  // settle.
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0) << "no key is left held";
  DestroyWindow(window);
}

}  // namespace
}  // namespace halvo::shell::win32
