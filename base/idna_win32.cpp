// IDNA through the system's own conversion (IdnToAscii, the one Windows
// programs and the system's network stack use for host names).
#include <windows.h>

#include <climits>
#include <string>

#include "base/idna.hpp"

namespace halvo {
namespace {

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view utf8_domain) {
  if (utf8_domain.empty() || utf8_domain.size() > INT_MAX / 8) return std::nullopt;
  std::wstring wide = wide_from_utf8(utf8_domain);
  if (wide.empty()) return std::nullopt;  // not UTF-8
  // Unassigned code points are allowed, as web engines allow them; the STD3
  // rules are not applied, as in the engine's host parsing.
  int length = IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  length = IdnToAscii(IDN_ALLOW_UNASSIGNED, wide.data(), static_cast<int>(wide.size()), ascii.data(), length);
  if (length <= 0) return std::nullopt;
  ascii.resize(static_cast<std::size_t>(length));
  std::string out;
  out.reserve(ascii.size());
  for (wchar_t c : ascii) {
    if (c > 0x7F) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace halvo
