/*
 * Chooses one of the embedded icon images by the size in its file name and has it decoded at the
 * wanted side. Images whose names carry no readable size are passed over.
 */
#include "config/default_icon.hpp"

#include <charconv>
#include <string_view>

#include "shell/image_decode.hpp"

namespace halvo::embedded {
// A const object at namespace scope has internal linkage unless declared extern, so its definition
// needs external linkage too.
extern const std::span<const halvo::EmbeddedFile> default_icon_images;
}

namespace halvo::config {
namespace {

// Reads the number between the last dash and ".png": "icon-128.png" gives 128.
std::optional<std::uint32_t> side_from_name(std::string_view path) {
  auto dash = path.rfind('-');
  auto dot = path.rfind(".png");
  if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash) {
    return std::nullopt;
  }
  std::uint32_t side = 0;
  auto [end, ec] = std::from_chars(path.data() + dash + 1, path.data() + dot, side);
  // The digits must fill the whole gap, so "icon-32x32.png" and a number too large for 32 bits are
  // both rejected.
  if (ec != std::errc{} || end != path.data() + dot) return std::nullopt;
  return side;
}

}  // namespace

// With sides 32, 64 and 128, a request for 48 picks 64 and a request for 256 picks 128. On equal
// sides the earlier image wins. The result points into the given span and is null when no name had
// a size.
const EmbeddedFile* pick_icon_image(std::span<const EmbeddedFile> images, std::uint32_t side) {
  const EmbeddedFile* best_larger = nullptr;
  std::uint32_t best_larger_side = 0;
  const EmbeddedFile* largest = nullptr;
  std::uint32_t largest_side = 0;
  for (const auto& image : images) {
    auto s = side_from_name(image.path);
    if (!s) continue;
    if (*s >= side && (!best_larger || *s < best_larger_side)) {
      best_larger = &image;
      best_larger_side = *s;
    }
    if (!largest || *s > largest_side) {
      largest = &image;
      largest_side = *s;
    }
  }
  return best_larger ? best_larger : largest;
}

std::optional<shell::RgbaIcon> load_default_icon(std::span<const EmbeddedFile> images,
                                                 int reported_side) {
  auto side = static_cast<std::uint32_t>(reported_side < 1 ? 32 : reported_side);
  const EmbeddedFile* image = pick_icon_image(images, side);
  if (!image) return std::nullopt;
  auto decoded = shell::decode_icon_image(image->bytes, side);
  if (!decoded) return std::nullopt;  // no icon is not an error
  return std::move(decoded).value();
}

std::span<const EmbeddedFile> embedded_icon_images() { return embedded::default_icon_images; }

}  // namespace halvo::config
