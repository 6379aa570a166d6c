#pragma once
// Files dragged onto a web view on Windows: a drop target of the program's
// own takes drags that carry files (the shell's CF_HDROP list) and reports
// them as drag events with their paths; drags without files are refused.
#include <windows.h>

#include <ole2.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/shell.hpp"

namespace halvo::shell::win32 {

// The paths in a file list block as the shell lays it out (a DROPFILES
// header, then wide or ANSI names each ended by a zero, the list by an
// empty name), in UTF-8; a block that does not fit its header gives none.
std::vector<std::string> parse_file_list(const void* block, std::size_t size);

// The local paths a data object carries as a file list, in UTF-8; empty
// when it carries none.
std::vector<std::string> dropped_paths(IDataObject* data);

// A drop target reporting to `on_drag` on the thread that registered it.
// Positions are physical pixels from the top left of `area`'s client area.
ComPtr<IDropTarget> make_file_drop_target(HWND area, std::function<void(const DragEvent&)> on_drag);

// The target registered on a window and on every window of this process
// inside it (the engine's own windows included, whose drop targets it
// replaces); children made later are taken by calling `cover` again.
// Revokes what it registered when it goes.
class FileDropRegistration {
 public:
  FileDropRegistration(HWND root, ComPtr<IDropTarget> target) : root_(root), target_(std::move(target)) {}
  ~FileDropRegistration() { revoke(); }
  FileDropRegistration(const FileDropRegistration&) = delete;
  FileDropRegistration& operator=(const FileDropRegistration&) = delete;

  // Registers the target on the windows not yet covered; returns how many
  // windows it now covers.
  std::size_t cover();
  void revoke() noexcept;

 private:
  void take(HWND window);

  HWND root_;
  ComPtr<IDropTarget> target_;
  std::set<HWND> covered_;
};

}  // namespace halvo::shell::win32
