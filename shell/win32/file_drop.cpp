/*
 * Turns files dragged from other programs into drag events for a web view. The drop target asks
 * the data object for its file list, parses that block into UTF-8 paths and passes them to a
 * callback, with positions in the view's client coordinates. What it found on entry decides the
 * effect it answers until the drag leaves or drops. A separate registration puts one shared target
 * on a root window and this process's windows below it, and remembers which ones took it so that
 * it can revoke them.
 */
#include "shell/win32/file_drop.hpp"

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "shell/win32/text.hpp"

namespace halvo::shell::win32 {
namespace {

FORMATETC file_list_format() {
  // An index of -1 asks for the whole content, and TYMED_HGLOBAL for a global memory block, the
  // one medium `dropped_paths` reads.
  return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Releases a storage medium the data object handed out.
struct MediumReleaser {
  // Zeroed means TYMED_NULL, so releasing it after a failed GetData does nothing.
  STGMEDIUM medium{};
  ~MediumReleaser() { ReleaseStgMedium(&medium); }
};

class FileDropTarget final : public ComObject<IDropTarget> {
 public:
  FileDropTarget(HWND area, std::function<void(const DragEvent&)> on_drag)
      : ComObject(&IID_IDropTarget), area_(area), on_drag_(std::move(on_drag)) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    // Read once per drag: DragOver comes repeatedly and relies on `inside_` alone.
    paths_ = dropped_paths(data);
    inside_ = !paths_.empty();
    *effect = inside_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    // The paths are copied here, because Drop may still need the kept list.
    if (inside_) report({DragEvent::Kind::Enter, paths_, 0, 0}, point);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    *effect = inside_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    if (inside_) report({DragEvent::Kind::Over, {}, 0, 0}, point);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (inside_) report({DragEvent::Kind::Leave, {}, 0, 0}, std::nullopt);
    inside_ = false;
    paths_.clear();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    // The list as it is at the drop (a source may change it on the way).
    auto paths = dropped_paths(data);
    // Falls back to the list from DragEnter when the source no longer gives one at the drop.
    if (paths.empty()) paths = std::move(paths_);
    inside_ = false;
    paths_.clear();
    *effect = paths.empty() ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    if (!paths.empty()) report({DragEvent::Kind::Drop, std::move(paths), 0, 0}, point);
    return S_OK;
  }

 private:
  // Handler exceptions end here, since none may cross the COM call into the system's drag loop.
  // Without a screen position, x and y stay as the caller set them.
  void report(DragEvent event, std::optional<POINTL> screen) noexcept {
    if (screen) {
      POINT point{screen->x, screen->y};
      // With the client area's corner at screen (100, 50), a point at (130, 90) becomes (30, 40).
      ScreenToClient(area_, &point);
      event.x = point.x;
      event.y = point.y;
    }
    if (!on_drag_) return;
    try {
      on_drag_(event);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "halvo-connect: the web view's drag handler failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "halvo-connect: the web view's drag handler failed\n");
    }
  }

  HWND area_;
  std::function<void(const DragEvent&)> on_drag_;
  bool inside_ = false;
  std::vector<std::string> paths_;
};

BOOL CALLBACK take_child(HWND child, LPARAM registration) {
  DWORD process = 0;
  GetWindowThreadProcessId(child, &process);
  // Windows of other processes (the engine's browser process) take no
  // registration from this one.
  if (process == GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(registration)->push_back(child);
  return TRUE;
}

}  // namespace

std::vector<std::string> parse_file_list(const void* block, std::size_t size) {
  std::vector<std::string> paths;
  if (!block || size < sizeof(DROPFILES)) return paths;
  DROPFILES header{};
  std::memcpy(&header, block, sizeof header);
  // `pFiles` is the offset of the first name from the block's start: it must lie past the header
  // and leave at least one byte to read.
  if (header.pFiles < sizeof(DROPFILES) || header.pFiles >= size) return paths;
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::size_t at = header.pFiles;
  // Names follow each other, each ended by a zero, the list by an empty
  // name; a list cut off by the block's end keeps its complete names.
  if (header.fWide) {
    // Rounds down, so an odd last byte is never read: 11 bytes give 5 units.
    std::size_t units = (size - at) / sizeof(wchar_t);
    std::wstring name;
    for (std::size_t i = 0; i < units; ++i) {
      wchar_t unit = 0;
      // Copied rather than read through a pointer, as the offset need not be aligned for wchar_t.
      std::memcpy(&unit, bytes + at + i * sizeof(wchar_t), sizeof unit);
      if (unit != L'\0') {
        name.push_back(unit);
        continue;
      }
      if (name.empty()) break;
      paths.push_back(to_utf8(name));
      name.clear();
    }
  } else {
    std::string name;
    for (std::size_t i = at; i < size; ++i) {
      char unit = static_cast<char>(bytes[i]);
      if (unit != '\0') {
        name.push_back(unit);
        continue;
      }
      if (name.empty()) break;
      // The first call only measures. As the size is passed explicitly, the length counts no
      // terminator; 0 means failure, and that name is skipped.
      int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
      if (length > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
      if (!wide.empty()) paths.push_back(to_utf8(wide));
      name.clear();
    }
  }
  return paths;
}

std::vector<std::string> dropped_paths(IDataObject* data) {
  if (!data) return {};
  FORMATETC format = file_list_format();
  MediumReleaser held;
  if (FAILED(data->GetData(&format, &held.medium)) || held.medium.tymed != TYMED_HGLOBAL || !held.medium.hGlobal) {
    return {};
  }
  // The block comes from another program: it is read within its size.
  const void* block = GlobalLock(held.medium.hGlobal);
  if (!block) return {};
  // GlobalSize may exceed what the source asked for; the empty name still ends the list before any
  // padding.
  auto paths = parse_file_list(block, GlobalSize(held.medium.hGlobal));
  GlobalUnlock(held.medium.hGlobal);
  return paths;
}

ComPtr<IDropTarget> make_file_drop_target(HWND area, std::function<void(const DragEvent&)> on_drag) {
  return ComPtr<IDropTarget>::adopt(new FileDropTarget(area, std::move(on_drag)));
}

void FileDropRegistration::take(HWND window) {
  if (covered_.count(window)) return;
  // A target already there (the engine's) makes way for this one.
  HRESULT result = RegisterDragDrop(window, target_.get());
  // Only one retry: a window that still refuses stays out of `covered_`, so the next `cover` tries
  // it again.
  if (result == DRAGDROP_E_ALREADYREGISTERED) {
    RevokeDragDrop(window);
    result = RegisterDragDrop(window, target_.get());
  }
  if (SUCCEEDED(result)) covered_.insert(window);
}

std::size_t FileDropRegistration::cover() {
  if (!IsWindow(root_) || !target_) return covered_.size();
  // Windows gone since the last call are forgotten (their registration
  // went with them).
  for (auto it = covered_.begin(); it != covered_.end();) it = IsWindow(*it) ? std::next(it) : covered_.erase(it);
  take(root_);
  std::vector<HWND> children;
  EnumChildWindows(root_, take_child, reinterpret_cast<LPARAM>(&children));
  // Registers after the enumeration has finished, so no drop target changes while the windows are
  // being walked.
  for (HWND child : children) take(child);
  return covered_.size();
}

void FileDropRegistration::revoke() noexcept {
  for (HWND window : covered_) {
    if (IsWindow(window)) RevokeDragDrop(window);
  }
  // Emptying the set makes a second call harmless, such as the destructor's after an explicit
  // revoke.
  covered_.clear();
}

}  // namespace halvo::shell::win32
