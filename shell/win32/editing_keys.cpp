#include "shell/win32/editing_keys.hpp"

#include <vector>

#include "shell/win32/menu.hpp"

namespace halvo::shell::win32 {
namespace {

INPUT key_event(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

bool held(int key) { return GetAsyncKeyState(key) < 0; }

}  // namespace

// The editing items are the predefined ones whose shortcut the menus only
// show: the web view takes those keys itself.
std::optional<KeyChord> editing_chord(PredefinedMenuItem item) {
  auto shortcut = predefined_shortcut(item, kRedoShortcut);
  if (!shortcut || shortcut->registered) return std::nullopt;
  auto accelerator = parse_accelerator(shortcut->text);
  if (!accelerator) return std::nullopt;
  auto key = virtual_key_of(accelerator->key);
  if (key == 0) return std::nullopt;
  return KeyChord{static_cast<WORD>(key), (accelerator->modifiers & kModifierCtrl) != 0,
                  (accelerator->modifiers & kModifierShift) != 0};
}

bool type_key_chord(const KeyChord& chord) {
  std::vector<INPUT> inputs;
  // A key still down from the menu (Alt+E, then C) would change the chord.
  if (held(VK_MENU)) inputs.push_back(key_event(VK_MENU, true));
  const bool shift_down = held(VK_SHIFT);
  if (shift_down && !chord.shift) inputs.push_back(key_event(VK_SHIFT, true));
  // Modifiers the chord needs and the user does not hold are pressed around it.
  const bool press_control = chord.control && !held(VK_CONTROL);
  const bool press_shift = chord.shift && !shift_down;
  if (press_control) inputs.push_back(key_event(VK_CONTROL, false));
  if (press_shift) inputs.push_back(key_event(VK_SHIFT, false));
  inputs.push_back(key_event(chord.key, false));
  inputs.push_back(key_event(chord.key, true));
  if (press_shift) inputs.push_back(key_event(VK_SHIFT, true));
  if (press_control) inputs.push_back(key_event(VK_CONTROL, true));
  UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  return sent == inputs.size();
}

}  // namespace halvo::shell::win32
