// Decodes images with GdkPixbuf: at their own size for the image command
// set, scaled to a square for window icons. Each format goes to the one
// loader module of its name, never to GdkPixbuf's own guess, so no other
// installed module (SVG, TIFF, XPM, ...) ever sees a page's bytes.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/image_decode.hpp"

namespace halvo::shell {
namespace {

using gtk::adopt;
using PixbufPtr = gtk::GObjectPtr<GdkPixbuf>;

// What the loader's size-prepared signal saw: the image's size, and
// whether it was refused for being too large.
struct SizeCheck {
  std::uint64_t max_rgba_bytes;
  bool refused = false;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The loader reports the size before it allocates the pixels. Asking for a
// size of 0 x 0 tells the format's module to stop there. The header was
// checked before; this guards against a module that reads it otherwise.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  check->width = width < 0 ? 0 : static_cast<std::uint64_t>(width);
  check->height = height < 0 ? 0 : static_cast<std::uint64_t>(height);
  // No allocation here: the count is compared, the message made later.
  bool fits = check->width > 0 && check->height > 0 && check->width <= kMaxImageSide &&
              check->height <= kMaxImageSide && check->height <= check->max_rgba_bytes / 4 / check->width;
  if (!fits) {
    check->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// The pixels are allocated but not yet written: a file cut short leaves
// rows that were never decoded, which must not carry whatever the memory
// held before. They are transparent black instead.
void on_area_prepared(GdkPixbufLoader* loader, gpointer) {
  if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gdk_pixbuf_fill(pixbuf, 0);
}

// GdkPixbuf's module name for each format.
const char* module_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Ico: return "ico";
  }
  return "";
}

// The pixbuf the format's own module decodes (the first frame of an
// animation), refused when its RGBA would take more than max_rgba_bytes.
Result<PixbufPtr> load_pixbuf(std::span<const unsigned char> encoded, ImageFormat format,
                              std::uint64_t max_rgba_bytes) {
  if (encoded.empty()) return Error{"the image data is empty"};
  // Declared first, so that it outlives the loader that points to it.
  SizeCheck check{max_rgba_bytes};
  GError* type_error = nullptr;
  auto loader = adopt(gdk_pixbuf_loader_new_with_type(module_name(format), &type_error));
  gtk::GErrorPtr no_module(type_error);
  if (!loader) {
    return Error{"no decoder for " + std::string(image_format_name(format)) + " images is installed" +
                 (no_module ? std::string(": ") + no_module->message : std::string())};
  }
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &check);
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(on_area_prepared), nullptr);
  GError* raw_error = nullptr;
  // A failed write closes the loader itself.
  bool written = gdk_pixbuf_loader_write(loader.get(), encoded.data(), encoded.size(), &raw_error) &&
                 gdk_pixbuf_loader_close(loader.get(), &raw_error);
  gtk::GErrorPtr error(raw_error);
  if (check.refused) {
    auto count = rgba_byte_count(check.width, check.height, max_rgba_bytes);
    return Error{count ? "the image is too large" : count.error()};
  }
  if (!written) return Error{error ? error->message : "the image could not be decoded"};
  // Owned by the loader, which goes before we return.
  PixbufPtr pixbuf = gtk::retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
  if (!pixbuf) return Error{"the image could not be decoded"};
  // Some modules do not stop at the size check; the pixels are there now,
  // but what is made of them below is not.
  auto count = rgba_byte_count(static_cast<std::uint64_t>(gdk_pixbuf_get_width(pixbuf.get())),
                               static_cast<std::uint64_t>(gdk_pixbuf_get_height(pixbuf.get())), max_rgba_bytes);
  if (!count) return Error{count.error()};
  return pixbuf;
}

// Copies 8-bit RGB or RGBA pixels row by row: rows may be padded (the last
// one may not be), so exactly width * channels bytes are read from each.
Result<RgbaImage> pixbuf_rgba(GdkPixbuf* pixbuf) {
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      (channels != 3 && channels != 4) || gdk_pixbuf_get_has_alpha(pixbuf) != (channels == 4)) {
    return Error{"the image has a pixel format that cannot be read"};
  }
  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
  const std::size_t width = image.width;
  image.rgba.resize(width * image.height * 4);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  for (std::size_t row = 0; row < image.height; ++row) {
    const guchar* in = pixels + row * stride;
    std::uint8_t* out = image.rgba.data() + row * width * 4;
    if (channels == 4) {
      std::memcpy(out, in, width * 4);
      continue;
    }
    for (std::size_t x = 0; x < width; ++x) {
      out[x * 4 + 0] = in[x * 3 + 0];
      out[x * 4 + 1] = in[x * 3 + 1];
      out[x * 4 + 2] = in[x * 3 + 2];
      out[x * 4 + 3] = 255;
    }
  }
  return image;
}

// A file's first frame: its bytes up to the end of that frame and the
// trailer, so that the module never decodes the frames after it.
Result<PixbufPtr> load_first_gif_frame(std::span<const unsigned char> encoded, std::size_t frame_end,
                                       std::uint64_t max_rgba_bytes) {
  if (frame_end >= encoded.size()) return load_pixbuf(encoded, ImageFormat::Gif, max_rgba_bytes);
  std::vector<unsigned char> first(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(frame_end));
  first.push_back(0x3B);  // the trailer
  return load_pixbuf(first, ImageFormat::Gif, max_rgba_bytes);
}

// The pixbuf of any accepted image but an ICO, its header checked first.
Result<PixbufPtr> load_checked(std::span<const unsigned char> encoded, const ImageHeader& header,
                               std::uint64_t max_rgba_bytes) {
  if (header.format == ImageFormat::Gif) return load_first_gif_frame(encoded, header.decoded_bytes, max_rgba_bytes);
  return load_pixbuf(encoded, header.format, max_rgba_bytes);
}

// A PNG image of an ICO file: a whole PNG file of its own, checked as one.
Result<RgbaImage> decode_ico_png(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  auto header = check_image_header(encoded, max_rgba_bytes);
  if (!header) return Error{header.error()};
  if (header->format != ImageFormat::Png) return Error{"the ICO file's PNG image is invalid"};
  auto pixbuf = load_pixbuf(encoded, ImageFormat::Png, max_rgba_bytes);
  if (!pixbuf) return Error{pixbuf.error()};
  return pixbuf_rgba(pixbuf->get());
}

Result<RgbaImage> decode_checked(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  auto header = check_image_header(encoded, max_rgba_bytes);
  if (!header) return Error{header.error()};
  if (header->format != ImageFormat::Ico) {
    auto pixbuf = load_checked(encoded, *header, max_rgba_bytes);
    if (!pixbuf) return Error{pixbuf.error()};
    return pixbuf_rgba(pixbuf->get());
  }
  // ICO files are read by our own reader first: GdkPixbuf's ICO module
  // reads no PNG images, which large icons are stored as. The module still
  // reads the BMP images ours does not (8 bits a pixel and fewer).
  auto ours = decode_ico(encoded, max_rgba_bytes, decode_ico_png);
  if (ours) return ours;
  auto theirs = load_pixbuf(encoded, ImageFormat::Ico, max_rgba_bytes);
  if (!theirs) return ours;
  return pixbuf_rgba(theirs->get());
}

// RGBA as a pixbuf of its own (the bytes are copied).
Result<PixbufPtr> rgba_pixbuf(const RgbaImage& image) {
  // The pixbuf takes its own reference to the bytes.
  gtk::GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
  auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                static_cast<int>(image.height), static_cast<int>(image.width * 4)));
  if (!pixbuf) return Error{"the icon image could not be scaled"};
  return pixbuf;
}

}  // namespace

Result<RgbaImage> decode_image(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  try {
    return decode_checked(encoded, max_rgba_bytes);
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to decode the image"};
  }
}

Result<RgbaIcon> decode_icon_image(std::span<const unsigned char> encoded, std::uint32_t side) {
  try {
    auto decoded = decode_checked(encoded, kMaxDecodedRgbaBytes);
    if (!decoded) return Error{decoded.error()};
    auto source = rgba_pixbuf(*decoded);
    if (!source) return Error{source.error()};
    auto scaled = adopt(gdk_pixbuf_scale_simple(source->get(), static_cast<int>(side), static_cast<int>(side),
                                                GDK_INTERP_HYPER));
    if (!scaled || gdk_pixbuf_get_n_channels(scaled.get()) != 4) return Error{"the icon image could not be scaled"};
    return pixbuf_rgba(scaled.get());
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to decode the image"};
  }
}

}  // namespace halvo::shell
