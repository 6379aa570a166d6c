// Decodes icon images with GdkPixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "shell/gobject_ptr_gtk.hpp"
#include "shell/image_decode.hpp"

namespace halvo::shell {

// Decodes an encoded image in memory, gives it an alpha channel and scales it to a square of the
// given side, returned as tightly packed RGBA. Each GdkPixbuf step can fail and then ends in an
// Error instead of an icon.
Result<RgbaIcon> decode_icon_image(std::span<const unsigned char> encoded, std::uint32_t side) {
  using gtk::adopt;
  auto loader = adopt(gdk_pixbuf_loader_new());
  GError* raw_error = nullptr;
  // Closing tells the loader that the data is complete, so a truncated image can still fail here.
  // It is skipped after a failed write, so the error is set at most once.
  bool written = gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &raw_error) &&
                 gdk_pixbuf_loader_close(loader.get(), &raw_error);
  gtk::GErrorPtr error(raw_error);
  if (!written) return Error{error ? error->message : "the icon image could not be decoded"};
  GdkPixbuf* source = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!source) return Error{"the icon image could not be decoded"};
  auto with_alpha = adopt(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
  if (!with_alpha) return Error{"the icon image could not be scaled"};
  // Proportions are not kept: 64 by 32 with a side of 32 is squeezed to 32 by 32.
  auto scaled = adopt(gdk_pixbuf_scale_simple(with_alpha.get(), static_cast<int>(side),
                                              static_cast<int>(side), GDK_INTERP_HYPER));
  if (!scaled || gdk_pixbuf_get_n_channels(scaled.get()) != 4 ||
      gdk_pixbuf_get_bits_per_sample(scaled.get()) != 8) {
    return Error{"the icon image could not be scaled"};
  }
  RgbaIcon icon;
  icon.width = side;
  icon.height = side;
  icon.rgba.resize(std::size_t{side} * side * 4);
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled.get());
  auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled.get()));
  // Rows may be padded; copy exactly width * 4 bytes of each.
  for (std::uint32_t row = 0; row < side; ++row) {
    std::memcpy(icon.rgba.data() + std::size_t{row} * side * 4, pixels + row * stride,
                std::size_t{side} * 4);
  }
  return icon;
}

}  // namespace halvo::shell
