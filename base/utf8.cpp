#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace halvo {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    // A run of ASCII goes over in one piece; it is found eight bytes at a
    // time while no byte of the eight has its top bit set.
    std::size_t ascii_end = i;
    for (std::uint64_t word = 0; ascii_end + 8 <= bytes.size(); ascii_end += 8) {
      std::memcpy(&word, bytes.data() + ascii_end, 8);
      if (word & 0x8080808080808080u) break;
    }
    while (ascii_end < bytes.size() && byte(ascii_end) < 0x80) ++ascii_end;
    out.append(bytes.substr(i, ascii_end - i));
    i = ascii_end;
    if (i == bytes.size()) break;
    unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // Take the longest valid prefix; an invalid sequence becomes one U+FFFD
    // for that prefix, and decoding goes on after it.
    std::size_t valid = length ? 1 : 0;
    while (valid && valid < length && i + valid < bytes.size()) {
      unsigned char next = byte(i + valid);
      unsigned char lo = valid == 1 ? low : 0x80, hi = valid == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++valid;
    }
    if (length && valid == length) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      i += valid ? valid : 1;
    }
  }
  return out;
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(at);
  if (c < 0x80) {
    ++at;
    return char32_t{c};
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t point = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, point = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, point = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, point = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = byte(at + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  at += length;
  return point;
}

}  // namespace halvo
