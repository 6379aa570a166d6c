/*
 * Turns an editing menu item into its keyboard shortcut and types that shortcut as one batch of
 * synthetic input, adjusted to the modifiers held down at that moment.
 */
#include "shell/editing_keys_win32.hpp"

#include <vector>

namespace halvo::shell::win32 {
namespace {

INPUT key_event(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// The top bit of the returned SHORT means the key is down, so a held key reads as a negative
// number.
bool held(int key) { return GetAsyncKeyState(key) < 0; }

}  // namespace

std::optional<KeyChord> editing_chord(PredefinedMenuItem item) {
  switch (item) {
    case PredefinedMenuItem::Copy: return KeyChord{'C', true, false};
    case PredefinedMenuItem::Cut: return KeyChord{'X', true, false};
    case PredefinedMenuItem::Paste: return KeyChord{'V', true, false};
    case PredefinedMenuItem::SelectAll: return KeyChord{'A', true, false};
    case PredefinedMenuItem::Undo: return KeyChord{'Z', true, false};
    // Windows' redo, as the item shows it.
    case PredefinedMenuItem::Redo: return KeyChord{'Y', true, false};
    default: return std::nullopt;
  }
}

bool type_key_chord(const KeyChord& chord) {
  std::vector<INPUT> inputs;
  // A key still down from the menu (Alt+E, then C) would change the chord.
  if (held(VK_MENU)) inputs.push_back(key_event(VK_MENU, true));
  if (held(VK_SHIFT) && !chord.shift) inputs.push_back(key_event(VK_SHIFT, true));
  bool control_down = held(VK_CONTROL);
  // With no modifier held, Copy sends four events: Ctrl down, C down, C up, Ctrl up. With Ctrl
  // already held it sends only C's two, so the user's own Ctrl is not released under their finger.
  if (chord.control && !control_down) inputs.push_back(key_event(VK_CONTROL, false));
  if (chord.shift && !held(VK_SHIFT)) inputs.push_back(key_event(VK_SHIFT, false));
  inputs.push_back(key_event(chord.key, false));
  inputs.push_back(key_event(chord.key, true));
  if (chord.shift && !held(VK_SHIFT)) inputs.push_back(key_event(VK_SHIFT, true));
  if (chord.control && !control_down) inputs.push_back(key_event(VK_CONTROL, true));
  // One call keeps the user's real keystrokes from landing between the events.
  UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  return sent == inputs.size();
}

}  // namespace halvo::shell::win32
