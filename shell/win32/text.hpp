#pragma once
// Text and error helpers of the Windows backend: UTF-8 (the core's text)
// to and from UTF-16 (the system's), and system errors in the
// "<description> (os error N)" form the core shows.
#include <windows.h>

#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace halvo::shell::win32 {

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);
// UTF-8 to UTF-16; fails on bytes that are not UTF-8. NULs inside are kept
// (callers that hand the text to a system call refuse them).
Result<std::wstring> to_wide(std::string_view text);
// The same, with every invalid sequence replaced by U+FFFD (for texts that
// only go on display).
std::wstring to_wide_lossy(std::string_view text);

// "<the system's description> (os error N)".
std::string error_text(DWORD code);
// error_text(GetLastError()) as an Error.
Error last_error();
// An HRESULT as an Error: its system description and code.
Error hresult_error(HRESULT result);

}  // namespace halvo::shell::win32
