#pragma once
// Decoding an encoded image (PNG and whatever else the platform reads) into
// an icon, done by the platform's own image library.
#include <cstdint>
#include <span>

#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::shell {

// Decodes the image and scales it to side x side RGBA.
Result<RgbaIcon> decode_icon_image(std::span<const unsigned char> encoded, std::uint32_t side);

}  // namespace halvo::shell
