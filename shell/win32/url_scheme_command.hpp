#pragma once
// The texts of a URL scheme's registration under Software\Classes: the
// command the system runs for a link, and the icon it shows.
#include <string>
#include <string_view>

namespace halvo::shell::win32 {

// "<program>" "%1": the system puts the link, quoted, in place of %1.
std::wstring scheme_open_command(std::wstring_view program);
// "<program>",0: the first icon of the executable.
std::wstring scheme_icon(std::wstring_view program);
// Whether `command` is what scheme_open_command writes for `program`, with
// the path's letters in any case (Windows' paths name the same file so).
bool scheme_command_opens(std::wstring_view command, std::wstring_view program);

}  // namespace halvo::shell::win32
