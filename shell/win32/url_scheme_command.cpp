/*
 * Builds the command and icon texts that let a program open links, and checks whether a command is
 * the one for a given program. Builder and check share kLinkArgument, so changing it makes
 * commands built earlier stop matching.
 */
#include "shell/win32/url_scheme_command.hpp"

#include <windows.h>

namespace halvo::shell::win32 {
namespace {

constexpr std::wstring_view kLinkArgument = L" \"%1\"";

}  // namespace

std::wstring scheme_open_command(std::wstring_view program) {
  return L"\"" + std::wstring(program) + L"\"" + std::wstring(kLinkArgument);
}

std::wstring scheme_icon(std::wstring_view program) { return L"\"" + std::wstring(program) + L"\",0"; }

bool scheme_command_opens(std::wstring_view command, std::wstring_view program) {
  // A path holds no quote, so the first closing quote ends it.
  if (program.empty() || command.size() < 2 || command.front() != L'"') return false;
  auto close = command.find(L'"', 1);
  // What follows the closing quote must equal kLinkArgument exactly; even one extra space gives
  // false.
  if (close == std::wstring_view::npos || command.substr(close + 1) != kLinkArgument) return false;
  auto named = command.substr(1, close - 1);
  // The comparison ignores case, so "C:\A.EXE" matches "c:\a.exe".
  return CompareStringOrdinal(named.data(), static_cast<int>(named.size()), program.data(),
                              static_cast<int>(program.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace halvo::shell::win32
