// The portable half of native menus: reading shortcut text and menu text.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "shell/menu.hpp"

namespace halvo::shell {
namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 0x7F.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Strips spaces and tabs only. The result is a view into the caller's text, so it is valid only as
// long as that text is.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Modifier names, in lower case, to their bit.
const std::map<std::string, std::uint8_t, std::less<>>& modifier_names() {
  // "cmd" and "command" alone mean Super, while the combined "cmdorctrl" spellings mean Ctrl.
  // Several names share one bit, which is why parse_accelerator detects repeats by bit and not by
  // name.
  static const std::map<std::string, std::uint8_t, std::less<>> names = {
      {"cmdorctrl", kModifierCtrl},     {"commandorcontrol", kModifierCtrl}, {"cmdorcontrol", kModifierCtrl},
      {"commandorctrl", kModifierCtrl}, {"ctrl", kModifierCtrl},             {"control", kModifierCtrl},
      {"alt", kModifierAlt},            {"option", kModifierAlt},            {"shift", kModifierShift},
      {"super", kModifierSuper},        {"cmd", kModifierSuper},             {"command", kModifierSuper},
      {"meta", kModifierSuper},
  };
  return names;
}

// Named keys, in lower case, to their canonical names. Single letters,
// digits, F-keys and the web's "KeyX"/"DigitN" codes are read in code.
const std::map<std::string, std::string, std::less<>>& key_names() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"space", "Space"},         {"tab", "Tab"},
      {"enter", "Enter"},         {"return", "Enter"},
      {"escape", "Escape"},       {"esc", "Escape"},
      {"backspace", "Backspace"}, {"delete", "Delete"},
      {"del", "Delete"},          {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},
      {"pageup", "PageUp"},       {"pagedown", "PageDown"},
      {"up", "Up"},               {"arrowup", "Up"},
      {"down", "Down"},           {"arrowdown", "Down"},
      {"left", "Left"},           {"arrowleft", "Left"},
      {"right", "Right"},         {"arrowright", "Right"},
      {"printscreen", "PrintScreen"},
      {"plus", "+"},              {"minus", "-"},
      {"equal", "="},             {"comma", ","},
      {"period", "."},            {"slash", "/"},
      {"semicolon", ";"},         {"quote", "'"},
      {"bracketleft", "["},       {"bracketright", "]"},
      {"backslash", "\\"},        {"backquote", "`"},
  };
  return names;
}

// These are the characters the named entries above can also produce, so "Ctrl+-" and "Ctrl+minus"
// give the same key. The "+" is here for the plus token that parse_accelerator splits off.
constexpr std::string_view kPunctuation = "-=,./;'[]\\`+";

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The canonical name of a key token, or nothing when it names no key.
std::optional<std::string> key_name(std::string_view token) {
  // One-character tokens are settled completely here. Letters become upper case, so "a" and "A"
  // name the same key.
  if (token.size() == 1) {
    char c = token[0];
    if (std::isalpha(static_cast<unsigned char>(c))) {
      return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (c >= '0' && c <= '9') return std::string(1, c);
    if (kPunctuation.find(c) != std::string_view::npos) return std::string(1, c);
    return std::nullopt;
  }
  std::string name = lower(token);
  if (auto it = key_names().find(name); it != key_names().end()) return it->second;
  // "KeyA" arrives here as "keya" and gives "A". The size test keeps longer words that begin with
  // "key" out.
  if (name.size() == 4 && name.starts_with("key") && std::isalpha(static_cast<unsigned char>(name[3]))) {
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[3]))));
  }
  if (name.size() == 6 && name.starts_with("digit") && all_digits(name.substr(5))) return name.substr(5);
  // "numpad7" and "num7" both give "Num7". The exact length test stops the shorter prefix from
  // matching the longer spelling.
  for (std::string_view prefix : {"numpad", "num"}) {
    if (name.size() == prefix.size() + 1 && name.starts_with(prefix) && all_digits(name.substr(prefix.size()))) {
      return "Num" + name.substr(prefix.size());
    }
  }
  // At most two digits reach std::stoi, so it cannot overflow or throw. "f05" is refused for its
  // leading zero; "f25" passes this test but fails the range check and ends as no key.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && all_digits(name.substr(1)) && name[1] != '0') {
    int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  const std::string quoted = "invalid accelerator `" + std::string(text) + "`: ";
  constexpr std::size_t kMaxLength = 256;
  if (text.size() > kMaxLength) return Error{quoted + "longer than " + std::to_string(kMaxLength) + " characters"};
  std::string_view rest = trim(text);
  if (rest.empty()) return Error{quoted + "it names no key"};

  // Split at "+"; a "+" right after another (or alone) is the plus key.
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // The bound is inclusive so that text ending in "+" still yields a final empty token. "Ctrl+"
  // splits into "Ctrl" and "", and the empty one is reported below as a missing key.
  while (start <= rest.size()) {
    std::size_t plus = rest.find('+', start);
    if (plus == std::string_view::npos) {
      tokens.push_back(rest.substr(start));
      break;
    }
    // Only a "+" in the final position with nothing but blanks before it in its part is the key.
    // In "Ctrl++" the first "+" ends "Ctrl" and the second becomes the token "+"; in "A++B" the
    // middle part stays empty and is an error.
    if (plus == rest.size() - 1 && trim(rest.substr(start, plus - start)).empty()) {
      tokens.push_back(rest.substr(plus, 1));  // "...++" or "+": the plus key
      break;
    }
    tokens.push_back(rest.substr(start, plus - start));
    start = plus + 1;
  }

  Accelerator accelerator;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = trim(tokens[i]);
    bool last = i + 1 == tokens.size();
    // Tokens are trimmed one by one, so "Ctrl + A" is accepted, and a part holding only blanks
    // counts as empty.
    if (token.empty()) return Error{quoted + (last ? "no key after the last `+`" : "an empty part between two `+`")};
    std::string name = lower(token);
    auto modifier = modifier_names().find(name);
    if (!last) {
      if (modifier == modifier_names().end()) {
        return Error{quoted + "`" + std::string(token) + "` is not a modifier (the key comes last)"};
      }
      // Two spellings of one modifier collide here: "Ctrl+Control+A" is refused because both names
      // carry the same bit.
      if (accelerator.modifiers & modifier->second) {
        return Error{quoted + "the modifier `" + std::string(token) + "` is given twice"};
      }
      accelerator.modifiers |= modifier->second;
      continue;
    }
    // Catches text made of modifiers alone, such as "Ctrl+Shift" or just "Shift", before the key
    // lookup would call it an unknown key.
    if (modifier != modifier_names().end()) return Error{quoted + "no key after the modifiers"};
    auto key = key_name(token);
    if (!key) return Error{quoted + "unknown key `" + std::string(token) + "`"};
    accelerator.key = std::move(*key);
  }
  return accelerator;
}

std::string accelerator_text(const Accelerator& accelerator) {
  // The fixed order makes the text independent of how the shortcut was written: "shift+ctrl+a"
  // parses and prints as "Ctrl+Shift+A".
  static constexpr std::array<std::pair<std::uint8_t, const char*>, 4> kOrder = {
      {{kModifierCtrl, "Ctrl"}, {kModifierAlt, "Alt"}, {kModifierShift, "Shift"}, {kModifierSuper, "Super"}}};
  std::string out;
  for (const auto& [bit, name] : kOrder) {
    if (accelerator.modifiers & bit) out += std::string(name) + "+";
  }
  return out + accelerator.key;
}

// Turns "&" mnemonic marks into "_" marks in one pass. "&Save_as && go" becomes "_Save__as & go".
std::string mnemonic_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      // A literal underscore is doubled, or it would read as a mnemonic mark in the output.
      out += "__";
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      // This pair test must come before the single "&" case, and the extra step skips the second
      // "&" so that it is not taken for a mark.
      out += '&';
      ++i;
    } else if (c == '&' && i + 1 < text.size()) {
      out += '_';
    } else {
      // A lone "&" at the very end has no character to mark, so it lands here and stays as it is.
      out += c;
    }
  }
  return out;
}

// Redo is the one item whose shortcut text comes from the caller, through `redo`; the other texts
// are fixed. Items not listed have no shortcut and give nullopt.
std::optional<PredefinedShortcut> predefined_shortcut(PredefinedMenuItem item, const char* redo) {
  switch (item) {
    case PredefinedMenuItem::Copy: return PredefinedShortcut{"Ctrl+C", false};
    case PredefinedMenuItem::Cut: return PredefinedShortcut{"Ctrl+X", false};
    case PredefinedMenuItem::Paste: return PredefinedShortcut{"Ctrl+V", false};
    case PredefinedMenuItem::SelectAll: return PredefinedShortcut{"Ctrl+A", false};
    case PredefinedMenuItem::Undo: return PredefinedShortcut{"Ctrl+Z", false};
    case PredefinedMenuItem::Redo: return PredefinedShortcut{redo, false};
    case PredefinedMenuItem::Quit: return PredefinedShortcut{"Ctrl+Q", true};
    case PredefinedMenuItem::CloseWindow: return PredefinedShortcut{"Ctrl+W", true};
    case PredefinedMenuItem::Fullscreen: return PredefinedShortcut{"F11", true};
    default: return std::nullopt;
  }
}

// True for exactly these three items, which predefined_shortcut also leaves without a shortcut.
bool predefined_item_hidden(PredefinedMenuItem item) {
  return item == PredefinedMenuItem::HideOthers || item == PredefinedMenuItem::ShowAll ||
         item == PredefinedMenuItem::Services;
}

}  // namespace halvo::shell
