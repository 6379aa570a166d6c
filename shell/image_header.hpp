#pragma once
// The kind of an encoded image, told by its first bytes, and the size its
// header states, both read here before any decoder sees the data. Only the
// formats pages need are accepted: everything else is refused here, so no
// other decoder that the platform has installed is ever reached, and an
// image too large to decode is refused before a decoder allocates for it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "shell/result.hpp"

namespace halvo::shell {

enum class ImageFormat { Png, Jpeg, Gif, Bmp, Ico };

// The longest side an image may have, in pixels, whatever its RGBA size:
// only a page that means to could reach it.
inline constexpr std::uint64_t kMaxImageSide = 16384;

inline constexpr std::string_view kUnsupportedImageFormat =
    "unsupported image format: only PNG, JPEG, GIF, BMP and ICO images are accepted";

struct ImageHeader {
  ImageFormat format = ImageFormat::Png;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // How many of the bytes the decoder needs: all of them, except for a GIF,
  // whose first frame ends here (a decoder handed the rest would decode
  // every frame of an animation).
  std::size_t decoded_bytes = 0;
};

// "PNG", "JPEG", ...
std::string_view image_format_name(ImageFormat format);

// The format the first bytes name; nullopt for any other.
std::optional<ImageFormat> image_format_of(std::span<const unsigned char> encoded);

// The format and the size the header states; an error for a format not
// accepted or a header that cannot be read (cut short or inconsistent).
// ICO files state the size of their largest image (the one decoded).
Result<ImageHeader> read_image_header(std::span<const unsigned char> encoded);

// read_image_header, refusing an image whose RGBA would take more than
// max_rgba_bytes or whose side is longer than kMaxImageSide.
Result<ImageHeader> check_image_header(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes);

// --- ICO containers ---------------------------------------------------------

// One image of an ICO (or CUR) container and the size its own data states
// (the directory holds 0 for 256 and more).
struct IcoImage {
  std::span<const unsigned char> data;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t depth = 0;  // bits per pixel (32 for PNG images)
  bool png = false;
};

// Whether the bytes begin with an ICO (or CUR) header naming at least one
// image.
bool looks_like_ico(std::span<const unsigned char> encoded);

// The image decoders take from an ICO container: the one with the most
// pixels; of equal ones, the deepest. Images whose data lies outside the
// file or is too short to tell its size are passed over.
Result<IcoImage> largest_ico_image(std::span<const unsigned char> encoded);

}  // namespace halvo::shell
