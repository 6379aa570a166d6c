#pragma once
// Reading an icon's pixels back from the system: the steps behind
// load_program_icon(), open to tests.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "shell/result.hpp"
#include "shell/shell.hpp"

namespace halvo::shell::win32 {

// A bitmap's pixels as 32-bit top-down rows, four bytes per pixel in blue,
// green, red, unused/alpha order: exactly `height` lines or an error.
Result<std::vector<std::uint8_t>> read_bitmap_bgra(HBITMAP bitmap, int width, int height);

// The colour pixels (BGRA) of an icon as RGBA. When no pixel has any alpha
// the icon carries no transparency: the mask (read through `read_mask`, in
// the same layout, only then) gives it, opaque where the mask pixel's first
// byte is 0 and fully transparent elsewhere.
Result<std::vector<std::uint8_t>> icon_pixels_to_rgba(
    std::vector<std::uint8_t> colour, const std::function<Result<std::vector<std::uint8_t>>()>& read_mask);

// An icon's pixels at width x height. Monochrome icons are refused.
Result<RgbaIcon> icon_to_rgba(HICON icon, int width, int height);

}  // namespace halvo::shell::win32
