// Image formats by their magic bytes, and the sizes their headers state.
// Every read is checked against the data's end: the bytes are a page's.
#include "shell/image_header.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "shell/image_decode.hpp"

namespace halvo::shell {
namespace {

using Bytes = std::span<const unsigned char>;

std::uint32_t u16_le(Bytes data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8);
}
std::uint32_t u32_le(Bytes data, std::size_t at) { return u16_le(data, at) | (u16_le(data, at + 2) << 16); }
std::int32_t i32_le(Bytes data, std::size_t at) { return static_cast<std::int32_t>(u32_le(data, at)); }
std::uint32_t u16_be(Bytes data, std::size_t at) {
  return (static_cast<std::uint32_t>(data[at]) << 8) | static_cast<std::uint32_t>(data[at + 1]);
}
std::uint32_t u32_be(Bytes data, std::size_t at) { return (u16_be(data, at) << 16) | u16_be(data, at + 2); }

bool starts_with(Bytes data, std::string_view magic) {
  return data.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), data.begin(), [](char a, unsigned char b) {
           return static_cast<unsigned char>(a) == b;
         });
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kIcoDirectorySize = 6;
constexpr std::size_t kIcoEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER

Error unreadable(ImageFormat format) {
  return Error{"the " + std::string(image_format_name(format)) + " header is truncated or invalid"};
}

ImageHeader sized(ImageFormat format, std::uint64_t width, std::uint64_t height, std::size_t decoded_bytes) {
  return ImageHeader{format, width, height, decoded_bytes};
}

// The signature, then the IHDR chunk first: length 13, type, width, height.
Result<ImageHeader> png_header(Bytes data) {
  if (data.size() < 24 || u32_be(data, 8) != 13 || !starts_with(data.subspan(12), "IHDR")) {
    return unreadable(ImageFormat::Png);
  }
  return sized(ImageFormat::Png, u32_be(data, 16), u32_be(data, 20), data.size());
}

// A JPEG's size is in its frame header (SOFn), which follows any number of
// other segments; every segment but the few that stand alone gives its
// length. Scan data (SOS) before a frame header means there is none.
Result<ImageHeader> jpeg_header(Bytes data) {
  std::size_t at = 2;
  while (at + 1 < data.size()) {
    if (data[at] != 0xFF) break;
    unsigned marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // TEM, RSTn: no length
      at += 2;
      continue;
    }
    if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) break;
    if (at + 4 > data.size()) break;
    std::size_t length = u16_be(data, at + 2);
    if (length < 2) break;
    // SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Length, precision, height, width, component count.
      if (length < 8 || at + 10 > data.size()) break;
      return sized(ImageFormat::Jpeg, u16_be(data, at + 7), u16_be(data, at + 5), data.size());
    }
    at += 2 + length;
  }
  return unreadable(ImageFormat::Jpeg);
}

// Skips a GIF's data sub-blocks (each a length byte and that many bytes)
// up to and past the empty one that ends them; nullopt when the data ends
// first.
std::optional<std::size_t> skip_sub_blocks(Bytes data, std::size_t at) {
  while (at < data.size()) {
    std::size_t length = data[at];
    at += 1 + length;
    if (length == 0) return at;
  }
  return std::nullopt;
}

// The logical screen, then extensions up to the first image descriptor,
// whose frame may reach past the screen: the size is what holds both. The
// first frame's data ends at its last sub-block.
Result<ImageHeader> gif_header(Bytes data) {
  if (data.size() < 13) return unreadable(ImageFormat::Gif);
  std::uint64_t width = u16_le(data, 6);
  std::uint64_t height = u16_le(data, 8);
  unsigned flags = data[10];
  std::size_t at = 13;
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);  // the global colour table
  while (at < data.size()) {
    if (data[at] == 0x21) {  // extension: label, then sub-blocks
      if (at + 2 > data.size()) break;
      auto next = skip_sub_blocks(data, at + 2);
      if (!next) break;
      at = *next;
      continue;
    }
    if (data[at] != 0x2C || at + 10 > data.size()) break;  // a trailer or junk before any image
    std::uint64_t right = std::uint64_t{u16_le(data, at + 1)} + u16_le(data, at + 5);
    std::uint64_t bottom = std::uint64_t{u16_le(data, at + 3)} + u16_le(data, at + 7);
    unsigned image_flags = data[at + 9];
    std::size_t pixels_at = at + 10;
    if (image_flags & 0x80) pixels_at += 3u << ((image_flags & 7) + 1);  // the local colour table
    // The LZW code size, then the sub-blocks; a frame cut short is the
    // decoder's to handle, as for any file cut short.
    auto end = pixels_at < data.size() ? skip_sub_blocks(data, pixels_at + 1) : std::nullopt;
    // A screen of 0 pixels stays 0: such a file is refused, not enlarged.
    if (width != 0 && height != 0) {
      width = std::max(width, right);
      height = std::max(height, bottom);
    }
    return sized(ImageFormat::Gif, width, height, end.value_or(data.size()));
  }
  return unreadable(ImageFormat::Gif);
}

// The file header (14 bytes), then the info header: OS/2's of 12 bytes
// with 16-bit sides, or a later one with signed 32-bit sides (a negative
// height for rows stored top-down).
Result<ImageHeader> bmp_header(Bytes data) {
  if (data.size() < 18) return unreadable(ImageFormat::Bmp);
  std::uint32_t info_size = u32_le(data, 14);
  if (info_size == 12) {
    if (data.size() < 22) return unreadable(ImageFormat::Bmp);
    return sized(ImageFormat::Bmp, u16_le(data, 18), u16_le(data, 20), data.size());
  }
  if (info_size < 16 || data.size() < 26) return unreadable(ImageFormat::Bmp);
  std::int32_t width = i32_le(data, 18);
  std::int32_t height = i32_le(data, 22);
  if (width <= 0 || height == 0 || height == INT32_MIN) return unreadable(ImageFormat::Bmp);
  return sized(ImageFormat::Bmp, static_cast<std::uint64_t>(width),
               static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : height), data.size());
}

// An ICO image's size as its own data tells it; nullopt for data outside
// the file or too short to tell.
std::optional<IcoImage> ico_image_at(Bytes file, std::size_t index) {
  std::size_t at = kIcoDirectorySize + index * kIcoEntrySize;
  std::uint64_t size = u32_le(file, at + 8);
  std::uint64_t offset = u32_le(file, at + 12);
  if (offset > file.size() || size > file.size() - offset) return std::nullopt;
  IcoImage image{file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))};
  if (starts_with(image.data, kPngSignature)) {
    auto header = png_header(image.data);
    if (!header) return std::nullopt;
    image.width = header->width;
    image.height = header->height;
    image.depth = 32;
    image.png = true;
    return image;
  }
  if (image.data.size() < kInfoHeaderSize) return std::nullopt;
  std::int32_t width = i32_le(image.data, 4);
  std::int32_t height = i32_le(image.data, 8);  // of the colours and the mask together
  if (width <= 0 || height <= 1) return std::nullopt;
  image.width = static_cast<std::uint64_t>(width);
  image.height = static_cast<std::uint64_t>(height) / 2;
  image.depth = u16_le(image.data, 14);
  return image;
}

Result<ImageHeader> ico_header(Bytes data) {
  auto image = largest_ico_image(data);
  if (!image) return Error{image.error()};
  return sized(ImageFormat::Ico, image->width, image->height, data.size());
}

}  // namespace

std::string_view image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Ico: return "ICO";
  }
  return "";
}

std::optional<ImageFormat> image_format_of(std::span<const unsigned char> encoded) {
  if (starts_with(encoded, kPngSignature)) return ImageFormat::Png;
  if (starts_with(encoded, "\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (starts_with(encoded, "GIF87a") || starts_with(encoded, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(encoded, "BM")) return ImageFormat::Bmp;
  if (looks_like_ico(encoded)) return ImageFormat::Ico;
  return std::nullopt;
}

Result<ImageHeader> read_image_header(std::span<const unsigned char> encoded) {
  if (encoded.empty()) return Error{"the image data is empty"};
  auto format = image_format_of(encoded);
  if (!format) return Error{std::string(kUnsupportedImageFormat)};
  switch (*format) {
    case ImageFormat::Png: return png_header(encoded);
    case ImageFormat::Jpeg: return jpeg_header(encoded);
    case ImageFormat::Gif: return gif_header(encoded);
    case ImageFormat::Bmp: return bmp_header(encoded);
    case ImageFormat::Ico: return ico_header(encoded);
  }
  return Error{std::string(kUnsupportedImageFormat)};
}

Result<ImageHeader> check_image_header(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  auto header = read_image_header(encoded);
  if (!header) return header;
  if (auto count = rgba_byte_count(header->width, header->height, max_rgba_bytes); !count) return Error{count.error()};
  if (header->width > kMaxImageSide || header->height > kMaxImageSide) {
    return Error{"an image of " + std::to_string(header->width) + "x" + std::to_string(header->height) +
                 " pixels is too large: its sides may be at most " + std::to_string(kMaxImageSide) + " pixels"};
  }
  return header;
}

bool looks_like_ico(std::span<const unsigned char> encoded) {
  if (encoded.size() < kIcoDirectorySize) return false;
  std::uint32_t type = u16_le(encoded, 2);
  return u16_le(encoded, 0) == 0 && (type == 1 || type == 2) && u16_le(encoded, 4) > 0;
}

Result<IcoImage> largest_ico_image(std::span<const unsigned char> encoded) {
  if (!looks_like_ico(encoded)) return Error{"not an ICO file"};
  std::size_t count = u16_le(encoded, 4);
  if (encoded.size() < kIcoDirectorySize + count * kIcoEntrySize) return Error{"the ICO file's directory is truncated"};
  std::optional<IcoImage> best;
  for (std::size_t i = 0; i < count; ++i) {
    auto image = ico_image_at(encoded, i);
    if (!image) continue;
    // Compared as the pixel count; sides are below 2^32, so it fits.
    auto pixels = image->width * image->height;
    auto best_pixels = best ? best->width * best->height : 0;
    if (!best || pixels > best_pixels || (pixels == best_pixels && image->depth > best->depth)) best = image;
  }
  if (!best) return Error{"the ICO file holds no readable image"};
  return *best;
}

}  // namespace halvo::shell
