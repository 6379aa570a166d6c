// The portable half of image decoding: RGBA sizes and the images of ICO
// containers.
#include "shell/image_decode.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace halvo::shell {

Result<std::size_t> rgba_byte_count(std::uint64_t width, std::uint64_t height, std::uint64_t max_bytes) {
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) {
    return Error{"invalid image size " + size + ": width and height must be at least 1"};
  }
  // width * height * 4 <= max_bytes, asked without forming the product.
  std::uint64_t limit = std::min<std::uint64_t>(max_bytes, std::numeric_limits<std::size_t>::max());
  if (height > limit / 4 / width) {
    return Error{"an image of " + size + " pixels is too large: its RGBA data would exceed the limit of " +
                 std::to_string(max_bytes) + " bytes"};
  }
  return static_cast<std::size_t>(width * height * 4);
}

namespace {

using Bytes = std::span<const unsigned char>;

constexpr std::size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER

std::uint32_t u32_at(Bytes data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
         (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

// One BMP entry: bottom-up rows of BGR or BGRA, each padded to 4 bytes,
// then the AND mask, one bit a pixel (set for transparent), rows padded
// likewise.
Result<RgbaImage> decode_bmp_entry(const IcoImage& entry, std::uint64_t max_rgba_bytes) {
  Bytes data = entry.data;
  std::uint32_t header_size = u32_at(data, 0);
  std::uint32_t compression = u32_at(data, 16);
  std::uint32_t palette_colours = u32_at(data, 32);
  if (entry.depth != 24 && entry.depth != 32) {
    return Error{"ICO images of " + std::to_string(entry.depth) + " bits per pixel are not supported"};
  }
  if (compression != 0) return Error{"compressed ICO images are not supported"};
  if (header_size < kInfoHeaderSize || header_size > data.size()) return Error{"the ICO image's header is invalid"};

  auto rgba_size = rgba_byte_count(entry.width, entry.height, max_rgba_bytes);
  if (!rgba_size) return Error{rgba_size.error()};
  // The sides are small enough now for none of the sums below to overflow.
  const std::uint64_t width = entry.width;
  const std::uint64_t height = entry.height;
  const std::uint64_t bytes_per_pixel = entry.depth / 8;
  const std::uint64_t colour_stride = (width * entry.depth + 31) / 32 * 4;
  const std::uint64_t mask_stride = (width + 31) / 32 * 4;
  const std::uint64_t colours_at = std::uint64_t{header_size} + std::uint64_t{palette_colours} * 4;
  if (colours_at > data.size() || colour_stride * height > data.size() - colours_at) {
    return Error{"the ICO image's pixel data is truncated"};
  }
  const std::uint64_t mask_at = colours_at + colour_stride * height;
  const bool has_mask = mask_stride * height <= data.size() - mask_at;

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(*rgba_size);
  bool any_alpha = false;
  for (std::uint64_t y = 0; y < height; ++y) {
    const unsigned char* row = data.data() + colours_at + (height - 1 - y) * colour_stride;
    unsigned char* out = image.rgba.data() + y * width * 4;
    for (std::uint64_t x = 0; x < width; ++x) {
      const unsigned char* pixel = row + x * bytes_per_pixel;
      out[x * 4 + 0] = pixel[2];
      out[x * 4 + 1] = pixel[1];
      out[x * 4 + 2] = pixel[0];
      out[x * 4 + 3] = bytes_per_pixel == 4 ? pixel[3] : 255;
      any_alpha = any_alpha || (bytes_per_pixel == 4 && pixel[3] != 0);
    }
  }
  // 24-bit colours are all opaque; the mask says which are not. A 32-bit
  // image with some alpha carries its own transparency.
  if (has_mask && (bytes_per_pixel == 3 || !any_alpha)) {
    for (std::uint64_t y = 0; y < height; ++y) {
      const unsigned char* row = data.data() + mask_at + (height - 1 - y) * mask_stride;
      unsigned char* out = image.rgba.data() + y * width * 4;
      for (std::uint64_t x = 0; x < width; ++x) {
        bool transparent = (row[x / 8] & (0x80 >> (x % 8))) != 0;
        out[x * 4 + 3] = transparent ? 0 : 255;
      }
    }
  } else if (!any_alpha) {
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  }
  return image;
}

}  // namespace

Result<RgbaImage> decode_ico(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes,
                             const PngDecoder& decode_png) {
  auto best = largest_ico_image(encoded);
  if (!best) return Error{best.error()};
  if (best->png) {
    if (!decode_png) return Error{"PNG images in ICO files cannot be decoded here"};
    return decode_png(best->data, max_rgba_bytes);
  }
  return decode_bmp_entry(*best, max_rgba_bytes);
}

}  // namespace halvo::shell
