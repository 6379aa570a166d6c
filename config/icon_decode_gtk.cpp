// Decodes icon images with GdkPixbuf.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "config/default_icon.hpp"

namespace halvo::config {

// Decodes the whole image, gives it an alpha channel and scales it to a square of the given side,
// without keeping the proportions of an oblong image.
Result<shell::RgbaIcon> decode_icon_image(std::span<const unsigned char> encoded,
                                          std::uint32_t side) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Closing tells the loader that no more data follows, which is when a truncated image shows up
  // as an error. A failed write already closes the loader, so the close is then skipped.
  bool written = gdk_pixbuf_loader_write(loader, encoded.data(), encoded.size(), &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  if (!written) {
    std::string message = error ? error->message : "the icon image could not be decoded";
    if (error) g_error_free(error);
    g_object_unref(loader);
    return Error{message};
  }
  // The loader owns this pixbuf, so the loader is released only after the last use of it.
  GdkPixbuf* source = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!source) {
    g_object_unref(loader);
    return Error{"the icon image could not be decoded"};
  }
  // FALSE means that no colour is turned transparent. The result is a new object with a reference
  // of its own.
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  GdkPixbuf* scaled = with_alpha ? gdk_pixbuf_scale_simple(with_alpha, static_cast<int>(side),
                                                           static_cast<int>(side),
                                                           GDK_INTERP_HYPER)
                                 : nullptr;
  shell::RgbaIcon icon;
  // Only four channels of 8 bits match the RGBA layout copied below. Otherwise the pixel buffer
  // stays empty, which is reported as a failure after the clean-up.
  if (scaled && gdk_pixbuf_get_n_channels(scaled) == 4 &&
      gdk_pixbuf_get_bits_per_sample(scaled) == 8) {
    icon.width = side;
    icon.height = side;
    icon.rgba.resize(std::size_t{side} * side * 4);
    const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
    // The last row may be shorter than the stride, so copying stride times height in one go could
    // read past the end.
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(scaled));
    // Rows may be padded; copy exactly width * 4 bytes of each.
    for (std::uint32_t row = 0; row < side; ++row) {
      std::memcpy(icon.rgba.data() + std::size_t{row} * side * 4, pixels + row * stride,
                  std::size_t{side} * 4);
    }
  }
  if (scaled) g_object_unref(scaled);
  if (with_alpha) g_object_unref(with_alpha);
  g_object_unref(loader);
  if (icon.rgba.empty()) return Error{"the icon image could not be scaled"};
  return icon;
}

}  // namespace halvo::config
