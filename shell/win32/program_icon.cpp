// The default window icon on Windows: the executable's application icon
// (resource 32512), picked and scaled by the system to its large-icon size
// and read back as RGBA pixels.
#include "shell/win32/program_icon.hpp"

#include <algorithm>
#include <cstddef>

#include "shell/win32/com_ptr.hpp"
#include "shell/system.hpp"
#include "shell/win32/text.hpp"

namespace halvo::shell {
namespace win32 {
namespace {

constexpr WORD kApplicationIcon = 32512;

// A side the system reports; below 1 means it gave none.
int icon_side(int metric) { return metric < 1 ? 32 : metric; }

}  // namespace

Result<std::vector<std::uint8_t>> read_bitmap_bgra(HBITMAP bitmap, int width, int height) {
  if (width < 1 || height < 1) return Error{"the icon has no pixels"};
  MemoryDcPtr dc(CreateCompatibleDC(nullptr));
  if (!dc) return Error{"no device context for reading the icon"};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  int lines = GetDIBits(dc.get(), bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  if (lines != height) return Error{"the icon's pixels could not be read"};
  return pixels;
}

Result<std::vector<std::uint8_t>> icon_pixels_to_rgba(
    std::vector<std::uint8_t> colour, const std::function<Result<std::vector<std::uint8_t>>()>& read_mask) {
  bool any_alpha = false;
  for (std::size_t i = 3; i < colour.size(); i += 4) {
    if (colour[i] != 0) {
      any_alpha = true;
      break;
    }
  }
  if (!any_alpha) {
    auto mask = read_mask();
    if (!mask) return Error{mask.error()};
    if (mask->size() != colour.size()) return Error{"the icon's mask does not match its colours"};
    for (std::size_t i = 0; i + 3 < colour.size(); i += 4) colour[i + 3] = (*mask)[i] == 0 ? 255 : 0;
  }
  for (std::size_t i = 0; i + 3 < colour.size(); i += 4) std::swap(colour[i], colour[i + 2]);
  return colour;
}

Result<RgbaIcon> icon_to_rgba(HICON icon, int width, int height) {
  ICONINFO parts{};
  if (!GetIconInfo(icon, &parts)) return Error{"the icon's bitmaps could not be read"};
  // GetIconInfo hands out copies: both are ours to delete.
  BitmapPtr colour(parts.hbmColor);
  BitmapPtr mask(parts.hbmMask);
  if (!colour) return Error{"monochrome icons are not supported"};
  auto pixels = read_bitmap_bgra(colour.get(), width, height);
  if (!pixels) return Error{pixels.error()};
  auto rgba = icon_pixels_to_rgba(std::move(pixels).value(), [&]() -> Result<std::vector<std::uint8_t>> {
    if (!mask) return Error{"the icon has no mask"};
    return read_bitmap_bgra(mask.get(), width, height);
  });
  if (!rgba) return Error{rgba.error()};
  return RgbaIcon{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  std::move(rgba).value()};
}

}  // namespace win32

bool program_icon_in_executable() { return true; }

Result<RgbaIcon> load_program_icon() {
  int width = win32::icon_side(GetSystemMetrics(SM_CXICON));
  int height = win32::icon_side(GetSystemMetrics(SM_CYICON));
  HMODULE module = GetModuleHandleW(nullptr);  // the executable; not counted
  if (!module) return win32::last_error();
  // The system picks the best image of the group and scales it to the size.
  win32::IconPtr icon(static_cast<HICON>(
      LoadImageW(module, MAKEINTRESOURCEW(win32::kApplicationIcon), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
  if (!icon) return win32::last_error();
  return win32::icon_to_rgba(icon.get(), width, height);
}

}  // namespace halvo::shell
