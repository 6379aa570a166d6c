// IDNA on Windows. The web engine (WebView2) uses ICU's UTS #46 processing,
// non-transitional; Windows 10 1903 and later carry ICU as icu.dll, so its
// C functions are looked up there and used with the same options as on
// Linux. Where icu.dll is missing (older systems, Wine), the system's own
// IdnToAscii serves: it maps transitionally ("ß" -> "ss") and checks less,
// so a few rare host names read differently there.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <string>

#include "base/idna.hpp"

namespace halvo {
namespace {

// ICU's C interface as icu.dll exports it (unversioned names).
struct UIDNA;
struct UIDNAInfo {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};
using UErrorCode = int;
constexpr UErrorCode kBufferOverflow = 15;
constexpr std::uint32_t kCheckBidi = 4, kCheckContextJ = 8, kNontransitionalToAscii = 0x10;
// Checks that browsers leave out: empty labels, DNS lengths, hyphen placement.
constexpr std::uint32_t kIgnoredErrors = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;

using OpenFn = UIDNA*(__cdecl*)(std::uint32_t, UErrorCode*);
using ToAsciiFn = std::int32_t(__cdecl*)(const UIDNA*, const char*, std::int32_t, char*, std::int32_t, UIDNAInfo*,
                                         UErrorCode*);

struct Icu {
  UIDNA* idna = nullptr;
  ToAsciiFn to_ascii = nullptr;
};

// Loaded once and kept for the process: the converter is immutable and
// safe to share between threads.
const Icu& icu() {
  static const Icu loaded = [] {
    Icu found;
    HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return found;
    auto open = reinterpret_cast<OpenFn>(reinterpret_cast<void*>(GetProcAddress(module, "uidna_openUTS46")));
    auto to_ascii =
        reinterpret_cast<ToAsciiFn>(reinterpret_cast<void*>(GetProcAddress(module, "uidna_nameToASCII_UTF8")));
    UErrorCode status = 0;
    UIDNA* idna = open && to_ascii ? open(kCheckBidi | kCheckContextJ | kNontransitionalToAscii, &status) : nullptr;
    if (!idna || status > 0) {
      FreeLibrary(module);
      return found;
    }
    found.idna = idna;
    found.to_ascii = to_ascii;
    return found;
  }();
  return loaded;
}

std::optional<std::string> icu_to_ascii(const Icu& lib, std::string_view utf8_domain) {
  std::string out(utf8_domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = 0;
    UIDNAInfo info{sizeof(UIDNAInfo), 0, 0, 0, 0, 0};
    std::int32_t length = lib.to_ascii(lib.idna, utf8_domain.data(), static_cast<std::int32_t>(utf8_domain.size()),
                                       out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == kBufferOverflow && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (status > 0 || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

std::wstring wide_from_utf8(std::string_view text) {
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::optional<std::string> system_to_ascii(std::string_view utf8_domain) {
  std::wstring wide = wide_from_utf8(utf8_domain);
  if (wide.empty()) return std::nullopt;  // not UTF-8
  // Unassigned code points are allowed and the STD3 rules not applied, as
  // in the engine's host parsing.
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

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view utf8_domain) {
  if (utf8_domain.empty() || utf8_domain.size() > INT_MAX / 8) return std::nullopt;
  const Icu& lib = icu();
  return lib.idna ? icu_to_ascii(lib, utf8_domain) : system_to_ascii(utf8_domain);
}

bool idna_is_nontransitional() { return icu().idna != nullptr; }

}  // namespace halvo
