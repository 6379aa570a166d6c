/*
 * Writes URL parts as percent-encoded text and turns such text back into bytes. in_encode_set
 * alone decides which bytes are escaped, and the encoding functions ask it for each byte. "%" is
 * in none of the sets, so "%20" in the input stays as it is, and decoding an encoded text need not
 * give back the text it was made from.
 */
#include "base/percent_encode.hpp"

#include <algorithm>

namespace halvo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // 0x7F is caught here too. What passes is printable ASCII, so the cast to char below keeps its
  // value.
  if (byte < 0x20 || byte > 0x7E) return true;
  char c = static_cast<char>(byte);
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::special_query:
      if (c == '\'') return true;
      [[fallthrough]];
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::userinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|') {
        return true;
      }
      [[fallthrough]];
    case EncodeSet::path:
      // The sets build on each other: userinfo falls through to path, which asks for query, so a
      // character added to query is escaped in those two as well.
      return in_encode_set(byte, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
  }
  return true;
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The text up to the next "%" goes over in one piece.
    std::size_t percent = std::min(text.find('%', i), text.size());
    out.append(text.substr(i, percent - i));
    i = percent;
    if (i == text.size()) break;
    // A "%" without two hex digits behind it is kept, and reading goes on at the next character:
    // "%%41" gives "%A".
    if (i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 3;
    } else {
      out.push_back('%');
      ++i;
    }
  }
  return out;
}

}  // namespace halvo
