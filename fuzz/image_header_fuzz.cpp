// Drives the reader that decides, before any decoder runs, what kind of
// image a page's bytes are and how large: whatever the bytes, it answers
// without reading outside them, and what it accepts is one of the five
// formats within the size limits, with an ICO's chosen image inside the
// file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_check.hpp"
#include "shell/image_decode.hpp"
#include "shell/image_header.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::shell;
  const std::span<const unsigned char> bytes(data, size);
  auto header = check_image_header(bytes, kMaxDecodedRgbaBytes);
  if (header) {
    CHECK(image_format_of(bytes) == header->format);
    CHECK(header->width >= 1 && header->height >= 1);
    CHECK(header->width <= kMaxImageSide && header->height <= kMaxImageSide);
    CHECK(header->width * header->height * 4 <= kMaxDecodedRgbaBytes);
    CHECK(header->decoded_bytes <= size);
  } else {
    CHECK(!header.error().empty());
  }
  if (looks_like_ico(bytes)) {
    if (auto image = largest_ico_image(bytes)) {
      CHECK(image->data.data() >= bytes.data());
      CHECK(image->data.data() + image->data.size() <= bytes.data() + bytes.size());
    }
  }
  return 0;
}
