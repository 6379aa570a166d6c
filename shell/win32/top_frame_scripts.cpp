#include "shell/win32/top_frame_scripts.hpp"

#include <array>

#include "shell/system.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell::win32 {
namespace {

// window.ipc in the top frame's document. The post function and the mark
// are taken when the document starts and live in this closure alone: a
// page that later replaces window.chrome.webview.postMessage changes
// nothing here, and nothing the page can reach holds the mark. A child
// frame's copy of the script stops at its first line, before the mark is
// read. A text that is not a string is refused here, as the GTK relay
// does; a string is posted with the mark before it.
constexpr std::wstring_view kIpcScriptHead =
    L"(function () {\n"
    L"  if (window !== window.top || !window.chrome || !window.chrome.webview) return;\n"
    L"  const view = window.chrome.webview;\n"
    L"  const post = view.postMessage.bind(view);\n"
    L"  const mark = \"";
constexpr std::wstring_view kIpcScriptTail =
    L"\";\n"
    L"  Object.defineProperty(window, \"ipc\", {\n"
    L"    value: Object.freeze({\n"
    L"      postMessage: (text) => {\n"
    L"        if (typeof text !== \"string\") {\n"
    L"          console.error(\"window.ipc.postMessage takes a string, not \" + typeof text);\n"
    L"          return;\n"
    L"        }\n"
    L"        post(mark + text);\n"
    L"      },\n"
    L"    }),\n"
    L"  });\n"
    L"})();\n";

}  // namespace

Result<std::wstring> make_message_mark() {
  std::array<unsigned char, 16> bytes{};
  if (auto filled = secure_random(bytes); !filled) return Error{filled.error()};
  constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring mark;
  mark.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    mark.push_back(kDigits[byte >> 4]);
    mark.push_back(kDigits[byte & 0x0f]);
  }
  return mark;
}

std::wstring window_ipc_script(std::wstring_view mark) {
  std::wstring script;
  script.reserve(kIpcScriptHead.size() + mark.size() + kIpcScriptTail.size());
  script.append(kIpcScriptHead).append(mark).append(kIpcScriptTail);
  return script;
}

// A block rather than a function, so that the script's `var`s and function
// declarations stay global as they would be unguarded; its top-level
// `let`, `const` and `class` names become the block's own, and a leading
// "use strict" no longer applies (the page scripts keep such things inside
// their own functions). The line break before the closing brace ends a
// last line that is a comment.
std::wstring top_frame_only(std::string_view script) {
  std::wstring guarded = L"if (window === window.top) {\n";
  guarded += to_wide_lossy(script);
  guarded += L"\n}\n";
  return guarded;
}

std::optional<std::wstring_view> text_after_mark(std::wstring_view message, std::wstring_view mark) {
  if (mark.empty() || message.size() < mark.size()) return std::nullopt;
  // Every unit of the mark is compared, so the time taken does not tell how
  // much of a guess was right.
  wchar_t difference = 0;
  for (std::size_t i = 0; i < mark.size(); ++i) difference |= static_cast<wchar_t>(message[i] ^ mark[i]);
  if (difference != 0) return std::nullopt;
  return message.substr(mark.size());
}

}  // namespace halvo::shell::win32
