#pragma once
// Editing items (copy, cut, paste, select all, undo, redo) carried out in a
// web view on Windows. The engine's window that holds the keyboard focus
// belongs to another process and takes no WM_COPY or the like; it does take
// its own shortcuts, so the item becomes that shortcut typed into it.
#include <windows.h>

#include <optional>

#include "shell/menu.hpp"

namespace halvo::shell::win32 {

struct KeyChord {
  WORD key = 0;  // virtual-key code
  bool control = false;
  bool shift = false;
};

// The engine's own shortcut for an editing item; none for other items.
std::optional<KeyChord> editing_chord(PredefinedMenuItem item);

// Types the chord into whatever has the keyboard focus now, releasing any
// Alt or Shift key still held from choosing the item first; true when the
// system took every key event.
bool type_key_chord(const KeyChord& chord);

}  // namespace halvo::shell::win32
