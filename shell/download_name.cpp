#include "shell/download_name.hpp"

#include <array>

namespace halvo::shell {
namespace {

// The code point of the UTF-8 sequence at the front of `text` and its
// length; nullopt for a byte that does not start a valid sequence
// (overlong forms, surrogates and values past U+10FFFF included).
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

std::optional<Decoded> decode_utf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return std::nullopt;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  static constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

// Characters a file name must not carry: controls, and the marks that
// change the direction text is shown in (which can make "exe.txt" look
// like "txt.exe").
bool unsafe_character(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The last segment of the URL's path, percent-decoded.
std::string last_url_segment(std::string_view url) {
  if (auto end = url.find_first_of("?#"); end != std::string_view::npos) url = url.substr(0, end);
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
    url.remove_prefix(scheme + 3);
    auto path = url.find('/');
    url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
  } else if (url.find(':') != std::string_view::npos) {
    return {};  // a data: URL and the like names no file
  }
  if (auto slash = url.rfind('/'); slash != std::string_view::npos) url.remove_prefix(slash + 1);
  std::string decoded;
  for (std::size_t i = 0; i < url.size(); ++i) {
    int high = -1, low = -1;
    if (url[i] == '%' && i + 2 < url.size() && (high = hex_value(url[i + 1])) >= 0 &&
        (low = hex_value(url[i + 2])) >= 0) {
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(url[i]);
    }
  }
  return decoded;
}

// Only the last component of a path, whichever separator it uses.
std::string_view last_component(std::string_view name) {
  if (auto separator = name.find_last_of("/\\"); separator != std::string_view::npos) {
    name.remove_prefix(separator + 1);
  }
  return name;
}

// Every character kept, except that each unsafe one and each byte of
// invalid UTF-8 becomes '_'.
std::string replace_unsafe(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    auto decoded = decode_utf8(name);
    if (!decoded || unsafe_character(decoded->code_point)) {
      out.push_back('_');
      name.remove_prefix(decoded ? decoded->length : 1);
      continue;
    }
    out.append(name.substr(0, decoded->length));
    name.remove_prefix(decoded->length);
  }
  return out;
}

bool trimmed_at_ends(char c) { return c == '.' || c == ' ' || c == '\t'; }

std::string_view trim(std::string_view name) {
  while (!name.empty() && trimmed_at_ends(name.front())) name.remove_prefix(1);
  while (!name.empty() && trimmed_at_ends(name.back())) name.remove_suffix(1);
  return name;
}

// The longest front of `text` of at most `bytes` bytes that ends at a
// character boundary (the text is valid UTF-8).
std::string_view cut_at_boundary(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// `stem` + `suffix` + `extension`, the stem cut so that the whole fits.
std::string fitted(std::string_view stem, std::string_view suffix, std::string_view extension,
                   std::size_t max_bytes) {
  std::size_t room = max_bytes - suffix.size() - extension.size();
  std::string out(trim(cut_at_boundary(stem, room)));
  if (out.empty()) out = kFallbackDownloadName;
  return out.append(suffix).append(extension);
}

constexpr std::size_t kMaxExtensionBytes = 16;

// Room for the longest extension and a number always stays.
std::size_t clamp_max_bytes(std::size_t max_bytes) {
  constexpr std::size_t kLeast = kMaxExtensionBytes + 16;
  return max_bytes < kLeast ? kLeast : max_bytes > kMaxFileNameBytes ? kMaxFileNameBytes : max_bytes;
}

}  // namespace

std::string_view download_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return {};
  std::string_view extension = name.substr(dot);
  for (std::string_view compressed : {".gz", ".bz2", ".xz", ".zst"}) {
    if (extension == compressed && name.substr(0, dot).ends_with(".tar") && dot > 4) {
      return name.substr(dot - 4);
    }
  }
  return extension;
}

std::string safe_download_name(std::string_view suggested, std::string_view url, std::size_t max_bytes) {
  max_bytes = clamp_max_bytes(max_bytes);
  std::string name(trim(replace_unsafe(last_component(suggested))));
  if (name.empty()) name = trim(replace_unsafe(last_component(last_url_segment(url))));
  if (name.empty()) return std::string(kFallbackDownloadName);
  if (name.size() <= max_bytes) return name;
  std::string_view extension = download_extension(name);
  return fitted(std::string_view(name).substr(0, name.size() - extension.size()), "", extension, max_bytes);
}

std::optional<std::string> free_download_name(std::string_view name,
                                              const std::function<bool(const std::string&)>& is_taken,
                                              std::size_t max_bytes) {
  max_bytes = clamp_max_bytes(max_bytes);
  std::string candidate(name);
  if (!is_taken(candidate)) return candidate;
  std::string_view extension = download_extension(name);
  std::string_view stem = name.substr(0, name.size() - extension.size());
  for (int number = 1; number <= 9999; ++number) {
    candidate = fitted(stem, " (" + std::to_string(number) + ")", extension, max_bytes);
    if (!is_taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace halvo::shell
