// Files dropped on a web view: the file list read within its block, the
// drop target's events and positions, its registration over a window and
// its children, and a real OLE drag carried out by the system's drag loop.
#include <gtest/gtest.h>

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>
#include <psapi.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/win32/file_drop.hpp"
#include "tests/windows/file_list_data.hpp"

namespace halvo::shell::win32 {
namespace {

using namespace std::string_literals;

// Each case pairs a raw DROPFILES block with the UTF-8 paths expected from it. Together they fix
// the bounds: a name counts once its terminating zero lies inside the block, and a bad offset
// gives an empty list, not an error.
TEST(FileList, IsReadWithinItsBlock) {
  struct Case {
    const char* what;
    std::vector<unsigned char> block;
    std::vector<std::string> paths;
  };
  // The s suffix matters: it keeps embedded zeros as part of the string, where a plain literal
  // would be cut at the first one. The first zero of a closing pair ends the last name, the second
  // is the empty name that ends the list.
  const std::vector<Case> cases = {
      {"two wide names", file_list_block(wide_names(L"C:\\a.txt\0D:\\\u00e9t\u00e9\\\u6587.png\0\0"s), true),
       {"C:\\a.txt", "D:\\\xc3\xa9t\xc3\xa9\\\xe6\x96\x87.png"}},
      {"ANSI names", file_list_block(ansi_names("C:\\one\0C:\\two\0\0"s), false), {"C:\\one", "C:\\two"}},
      {"an empty list", file_list_block(wide_names(L"\0\0"s), true), {}},
      {"a last name cut off by the block's end", file_list_block(wide_names(L"C:\\whole\0C:\\cut"s), true),
       {"C:\\whole"}},
      {"no list end: complete names count", file_list_block(wide_names(L"C:\\x\0"s), true), {"C:\\x"}},
      {"an odd byte at the end", [] {
         auto block = file_list_block(wide_names(L"C:\\y\0\0"s), true);
         // Six wide characters take 12 bytes, so this makes 13 and leaves half a character at the
         // end of the block.
         block.push_back(0x41);
         return block;
       }(),
       {"C:\\y"}},
      {"names start beyond the block", file_list_block(wide_names(L"C:\\z\0\0"s), true, 4096), {}},
      {"names start inside the header", file_list_block(wide_names(L"C:\\z\0\0"s), true, 4), {}},
      {"a header alone", file_list_block({}, true), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_file_list(c.block.data(), c.block.size()), c.paths) << c.what;
  }
  // DROPFILES takes 20 bytes, so 8 cannot hold even the header fields.
  unsigned char short_block[8] = {};
  EXPECT_TRUE(parse_file_list(short_block, sizeof short_block).empty()) << "smaller than the header";
  EXPECT_TRUE(parse_file_list(nullptr, 100).empty());
}

// A top-level window at a known place, with a child filling part of it;
// OLE initialised around each test, as the event loop does.
class FileDrop : public ::testing::Test {
 protected:
  // Drag and drop needs OLE on the thread that owns the windows, so it starts before any window is
  // made. S_FALSE, meaning already initialised, passes SUCCEEDED too and must be balanced in the
  // same way.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"HalvoFileDropTest";
    // The result is ignored because the class stays registered for the process: from the second
    // test on this call fails and the existing class serves.
    RegisterClassW(&window_class);
    // A popup without border or caption has its client area start at the window's own corner, so
    // client (10, 20) is screen (110, 140). Being topmost keeps other windows from covering the
    // point where the real drag drops.
    window_ = CreateWindowExW(WS_EX_TOPMOST, L"HalvoFileDropTest", L"drop here", WS_POPUP | WS_VISIBLE, 100, 120,
                              300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    // The child fills the whole 300 by 200 client area, so a drag over the window hits the child,
    // not its parent.
    child_ = CreateWindowExW(0, L"HalvoFileDropTest", L"", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, window_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(child_, nullptr);
    pump();
  }
  void TearDown() override {
    // Destroying the parent destroys child_ as well. Targets and registrations local to a test are
    // already gone here, so they are released while OLE is still running.
    if (window_) DestroyWindow(window_);
    OleUninitialize();
  }
  static void pump() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  // A screen point at (x, y) of the window's client area.
  POINTL screen(int x, int y) const {
    // OLE hands a drop target screen coordinates, so tests convert on the way in and expect the
    // original client values back in the events.
    POINT point{x, y};
    ClientToScreen(window_, &point);
    return {point.x, point.y};
  }

  HWND window_ = nullptr;
  HWND child_ = nullptr;
  std::vector<DragEvent> events_;
};

TEST(FileList, AHugeListIsReadWhole) {
  std::wstring joined;
  constexpr int kNames = 20000;
  for (int i = 0; i < kNames; ++i) joined += L"C:\\drops\\file-" + std::to_wstring(i) + L".txt" + L'\0';
  // Each name already carries its own zero; this extra one forms the empty name that ends the
  // list.
  joined += L'\0';
  auto block = file_list_block(wide_names(joined), true);
  auto paths = parse_file_list(block.data(), block.size());
  ASSERT_EQ(paths.size(), static_cast<std::size_t>(kNames));
  EXPECT_EQ(paths.front(), "C:\\drops\\file-0.txt");
  EXPECT_EQ(paths.back(), "C:\\drops\\file-19999.txt");
}

std::size_t private_bytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  // The size tells the call that the extended structure was passed, which is the one that has
  // PrivateUsage; the cast is needed because the function is declared for the shorter one.
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                          sizeof counters);
  return counters.PrivateUsage;
}

TEST_F(FileDrop, ManyDragsInARowKeepMemoryFlat) {
  std::size_t delivered = 0;
  auto target = make_file_drop_target(window_, [&](const DragEvent& event) { delivered += event.paths.size(); });
  auto data = files_data(L"C:\\Users\\me\\a.txt\0C:\\b\\c.png\0\0"s);
  auto drag = [&] {
    DWORD effect = DROPEFFECT_COPY;
    target->DragEnter(data.get(), MK_LBUTTON, screen(5, 5), &effect);
    target->DragOver(MK_LBUTTON, screen(6, 6), &effect);
    target->Drop(data.get(), 0, screen(7, 7), &effect);
  };
  // These first rounds let the heap and any one-time allocations settle, so the baseline taken
  // next measures steady use.
  for (int i = 0; i < 2000; ++i) drag();
  std::size_t before = private_bytes();
  for (int i = 0; i < 20000; ++i) drag();
  std::size_t after = private_bytes();
  EXPECT_EQ(delivered, 22000u * 4);  // two paths on Enter and on Drop
  // Two MiB over 20000 drags allows about 105 bytes a drag, which leaves room for heap noise but
  // not for a larger steady leak.
  EXPECT_LT(after, before + 2 * 1024 * 1024) << "grew from " << before << " to " << after;
}

TEST_F(FileDrop, TargetReportsFileDragsInClientPixels) {
  auto target = make_file_drop_target(window_, [this](const DragEvent& event) { events_.push_back(event); });
  auto data = files_data(L"C:\\Users\\me\\a.txt\0C:\\b c\\\u00fc.png\0\0"s);
  // The effect goes in as what the source allows and comes out as the target's choice. Offering
  // move as well shows that the target narrows it to copy; it is set afresh before each later
  // call.
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  EXPECT_EQ(target->DragEnter(data.get(), MK_LBUTTON, screen(10, 20), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragOver(MK_LBUTTON, screen(30, 40), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->Drop(data.get(), 0, screen(31, 41), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));

  const std::vector<std::string> paths = {"C:\\Users\\me\\a.txt", "C:\\b c\\\xc3\xbc.png"};
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[0].kind, DragEvent::Kind::Enter);
  EXPECT_EQ(events_[0].paths, paths);
  EXPECT_EQ(events_[0].x, 10);
  EXPECT_EQ(events_[0].y, 20);
  EXPECT_EQ(events_[1].kind, DragEvent::Kind::Over);
  EXPECT_TRUE(events_[1].paths.empty());
  EXPECT_EQ(events_[1].x, 30);
  EXPECT_EQ(events_[1].y, 40);
  EXPECT_EQ(events_[2].kind, DragEvent::Kind::Drop);
  EXPECT_EQ(events_[2].paths, paths);
  EXPECT_EQ(events_[2].x, 31);
  EXPECT_EQ(events_[2].y, 41);
}

TEST_F(FileDrop, DragsWithoutFilesAreRefusedUnreported) {
  auto target = make_file_drop_target(window_, [this](const DragEvent& event) { events_.push_back(event); });
  // With an empty block the data object answers DV_E_FORMATETC when asked for CF_HDROP, as a drag
  // of plain text would.
  auto text_only = ComPtr<IDataObject>::adopt(new FileListData({}));
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_EQ(target->DragEnter(text_only.get(), 0, screen(1, 1), &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  // DragOver receives no data object, so the refusal has to be remembered from DragEnter.
  effect = DROPEFFECT_COPY;
  target->DragOver(0, screen(2, 2), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  target->DragLeave();
  effect = DROPEFFECT_COPY;
  target->Drop(text_only.get(), 0, screen(2, 2), &effect);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(target->DragEnter(text_only.get(), 0, screen(1, 1), nullptr), E_INVALIDARG);
}

TEST_F(FileDrop, LeavingEndsTheDragAndAThrowingHandlerIsContained) {
  int calls = 0;
  auto target = make_file_drop_target(window_, [&](const DragEvent& event) {
    ++calls;
    events_.push_back(event);
    // An exception must not cross a COM call. The event is recorded before the throw, and the
    // Leave that follows shows that a failed Enter handler does not end the drag's state.
    throw std::runtime_error("the page's side failed");
  });
  auto data = files_data(L"C:\\f\0\0"s);
  DWORD effect = DROPEFFECT_COPY;
  target->DragEnter(data.get(), 0, screen(5, 5), &effect);
  target->DragLeave();
  target->DragLeave();  // a second leave reports nothing
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].kind, DragEvent::Kind::Enter);
  EXPECT_EQ(events_[1].kind, DragEvent::Kind::Leave);
  EXPECT_EQ(calls, 2);
}

TEST_F(FileDrop, RegistrationCoversTheWindowAndItsChildrenAndReplacesTargets) {
  // A target already on the child stands for the engine's own.
  auto engine = make_file_drop_target(child_, nullptr);
  // RegisterDragDrop refuses a window that already has a target, so cover() must remove this one
  // before it can take the child.
  ASSERT_EQ(RegisterDragDrop(child_, engine.get()), S_OK);
  auto ours = make_file_drop_target(window_, nullptr);
  {
    FileDropRegistration registration(window_, ours);
    EXPECT_EQ(registration.cover(), 2u);
    EXPECT_EQ(RegisterDragDrop(window_, engine.get()), DRAGDROP_E_ALREADYREGISTERED);
    // The new window is a child of the child, so counting it shows that cover() reaches below
    // direct children.
    HWND later = CreateWindowExW(0, L"HalvoFileDropTest", L"", WS_CHILD, 0, 0, 10, 10, child_, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(registration.cover(), 3u) << "a window made later is taken by the next cover";
    DestroyWindow(later);
    EXPECT_EQ(registration.cover(), 2u) << "a window gone is forgotten";
  }
  // Gone with the registration: the windows take a new target again.
  EXPECT_EQ(RegisterDragDrop(window_, engine.get()), S_OK);
  // Success here also shows that the target cover() displaced was not put back on the child.
  EXPECT_EQ(RegisterDragDrop(child_, engine.get()), S_OK);
  RevokeDragDrop(window_);
  RevokeDragDrop(child_);
}

TEST_F(FileDrop, ARealDragLoopDropsFilesOnTheCoveredChild) {
  auto target = make_file_drop_target(window_, [this](const DragEvent& event) { events_.push_back(event); });
  FileDropRegistration registration(window_, target);
  ASSERT_EQ(registration.cover(), 2u);
  POINTL at = screen(150, 100);
  // The system's drag loop reads the real cursor position, so the cursor itself has to be over the
  // window.
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  pump();
  auto data = files_data(L"C:\\dropped\\report.pdf\0\0"s);
  // This source ignores the mouse buttons: it answers S_OK three times and asks for the drop on
  // the fourth, so no button need be held.
  auto source = ComPtr<IDropSource>::adopt(new DroppingSource);
  DWORD effect = DROPEFFECT_NONE;
  // The call blocks and runs the callbacks on this thread until the source ends the drag, so
  // events_ is complete when it returns.
  HRESULT result = DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY, &effect);
  EXPECT_EQ(result, DRAGDROP_S_DROP);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  // The number of Over events depends on the loop, so just the first and last events are checked.
  ASSERT_GE(events_.size(), 2u);
  EXPECT_EQ(events_.front().kind, DragEvent::Kind::Enter);
  EXPECT_EQ(events_.front().paths, std::vector<std::string>{"C:\\dropped\\report.pdf"});
  EXPECT_EQ(events_.back().kind, DragEvent::Kind::Drop);
  EXPECT_EQ(events_.back().paths, std::vector<std::string>{"C:\\dropped\\report.pdf"});
  EXPECT_EQ(events_.back().x, 150);
  EXPECT_EQ(events_.back().y, 100);
}

}  // namespace
}  // namespace halvo::shell::win32
