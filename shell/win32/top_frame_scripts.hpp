#pragma once
// What keeps the bridge to the top frame's document on WebView2. The engine
// runs document-created scripts in every frame, child frames included, and
// its message event does not say which frame posted: the document scripts
// are guarded so that they run in the top frame alone, and window.ipc there
// marks every text it posts with a per-view secret that no other frame
// gets, so that the program can drop what any other frame posts.
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvo::shell::win32 {

// A fresh mark: 32 hexadecimal digits from the system's random source.
Result<std::wstring> make_message_mark();

// The script that gives the top frame's document window.ipc, whose
// postMessage(text) posts the mark followed by the text.
std::wstring window_ipc_script(std::wstring_view mark);

// A document script that runs only where the document is the top frame's.
std::wstring top_frame_only(std::string_view script);

// The text window.ipc posted, when `message` starts with the mark; nothing
// for any other message.
std::optional<std::wstring_view> text_after_mark(std::wstring_view message, std::wstring_view mark);

}  // namespace halvo::shell::win32
