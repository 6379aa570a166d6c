#pragma once
// Decoding encoded images (PNG, JPEG, GIF, BMP and ICO, nothing else) into
// RGBA, done by the platform's own image library for the one format the
// header names, and a reader of ICO containers of our own: a platform
// library may have none, or one that reads only some of the entries ICO
// files hold.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "shell/image_header.hpp"
#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::shell {

// An RGBA image at any size (the icon type is one).
using RgbaImage = RgbaIcon;

// The largest decoded image accepted by default: 256 MiB of RGBA.
inline constexpr std::uint64_t kMaxDecodedRgbaBytes = std::uint64_t{256} << 20;

// The byte count of a width x height RGBA image: an error when a side is 0
// or the count exceeds max_bytes (computed without overflow).
Result<std::size_t> rgba_byte_count(std::uint64_t width, std::uint64_t height, std::uint64_t max_bytes);

// Decodes the image as decode_image does and scales it to side x side RGBA.
Result<RgbaIcon> decode_icon_image(std::span<const unsigned char> encoded, std::uint32_t side);

// Decodes the image at its own size into RGBA, adding an opaque alpha
// channel when the source has none (a GIF: its first frame). The format is
// the one its magic bytes name, and only PNG, JPEG, GIF, BMP and ICO are
// decoded, each by its own decoder; ICO files go to decode_ico first. An
// image whose header states a size over the limits (max_rgba_bytes of
// RGBA, kMaxImageSide a side) is refused before any decoder sees it. Rows
// the data never reaches (a file cut short) are transparent black. Any
// thread, and it may take long: never on the main thread for a page.
Result<RgbaImage> decode_image(std::span<const unsigned char> encoded,
                               std::uint64_t max_rgba_bytes = kMaxDecodedRgbaBytes);

// --- ICO containers, read without the platform library ---------------------

// Decodes an entry stored as a PNG file, with the same size limit.
using PngDecoder = std::function<Result<RgbaImage>(std::span<const unsigned char>, std::uint64_t max_rgba_bytes)>;

// Decodes the largest image of an ICO container (largest_ico_image). PNG
// entries go to decode_png; BMP
// entries of 32 bits (BGRA) or 24 bits (BGR with the AND mask for
// transparency) are read here. A 32-bit entry whose alpha is 0 everywhere
// takes its transparency from the AND mask, as the format's older readers
// did.
Result<RgbaImage> decode_ico(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes,
                             const PngDecoder& decode_png);

}  // namespace halvo::shell
