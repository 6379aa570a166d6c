#pragma once
// A file compiled into the program (icons, page scripts).
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace halvo {

struct EmbeddedFile {
  std::string_view path;  // repository-relative path it was made from
  std::span<const unsigned char> bytes;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

}  // namespace halvo
