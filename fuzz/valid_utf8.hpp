#pragma once
// Whether a text is valid UTF-8, the same answer as utf8_lossy(text) == text
// without building the copy: fuzz targets ask it of every script and answer.
#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"

inline bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
    } else if (!halvo::next_code_point(text, at)) {
      return false;
    }
  }
  return true;
}
