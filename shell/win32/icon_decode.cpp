// Decodes images with the Windows Imaging Component: at their own size for
// the image command set, scaled to a square for window icons. Each format
// the header names goes to WIC's decoder for that one container format,
// never to the factory's guess from the data, so no other codec the
// system has (TIFF, camera formats, whatever is installed) ever sees a
// page's bytes. ICO files go to our own reader first, which picks the
// largest entry (WIC's decoder gives the first) and reads PNG entries
// through WIC.
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/image_decode.hpp"

namespace halvo::shell {
namespace {

using win32::ComPtr;

// COM for the length of one call on a thread that has none (a worker
// thread): joins the multithreaded apartment and leaves it again. A thread
// already in an apartment keeps it; only what this did is undone.
class ComScope {
 public:
  ComScope() {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE: already in this apartment, counted again all the same.
    joined_ = result == S_OK || result == S_FALSE;
    usable_ = joined_ || result == RPC_E_CHANGED_MODE;
  }
  ~ComScope() {
    if (joined_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return usable_; }

 private:
  bool joined_ = false;
  bool usable_ = false;
};

constexpr const char* kUndecodable = "the image could not be decoded";
constexpr const char* kUnscalable = "the icon image could not be scaled";

Result<ComPtr<IWICImagingFactory>> imaging_factory() {
  ComPtr<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    factory.put_void());
  if (FAILED(result) || !factory) return Error{"the system's image decoder is not available"};
  return factory;
}

// Copies a 32-bit RGBA (or BGRA, swapped) source of the given size.
Result<RgbaImage> copy_pixels(IWICBitmapSource* source, UINT width, UINT height, bool swap_red_blue,
                              std::uint64_t max_rgba_bytes) {
  auto count = rgba_byte_count(width, height, max_rgba_bytes);
  if (!count) return Error{count.error()};
  // Row and buffer sizes are handed to WIC as 32-bit counts.
  if (*count > UINT_MAX) return Error{"the image is too large"};
  RgbaImage image;
  image.width = width;
  image.height = height;
  // Zeroed: rows a failing decoder leaves unwritten are transparent black.
  image.rgba.resize(*count);
  if (FAILED(source->CopyPixels(nullptr, width * 4, static_cast<UINT>(*count), image.rgba.data()))) {
    return Error{kUndecodable};
  }
  if (swap_red_blue) {
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
  }
  return image;
}

// The source converted to straight 32-bit RGBA, or, where the system's
// converter lacks that format, to straight BGRA (`swapped` is then set).
Result<ComPtr<IWICBitmapSource>> straight_rgba(IWICImagingFactory* factory, IWICBitmapSource* source,
                                               bool& swapped) {
  for (bool bgra : {false, true}) {
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put()))) break;
    const GUID& format = bgra ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppRGBA;
    if (SUCCEEDED(converter->Initialize(source, format, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
      swapped = bgra;
      return ComPtr<IWICBitmapSource>::share(converter.get());
    }
  }
  return Error{"the image has a pixel format that cannot be read"};
}

// WIC's container format for each accepted format.
const GUID& container_format(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return GUID_ContainerFormatPng;
    case ImageFormat::Jpeg: return GUID_ContainerFormatJpeg;
    case ImageFormat::Gif: return GUID_ContainerFormatGif;
    case ImageFormat::Bmp: return GUID_ContainerFormatBmp;
    case ImageFormat::Ico: return GUID_ContainerFormatIco;
  }
  return GUID_ContainerFormatPng;
}

// Decodes data of a format already told from its header, with the decoder
// of that format alone.
Result<RgbaImage> decode_with_wic(std::span<const unsigned char> encoded, ImageFormat format,
                                  std::uint64_t max_rgba_bytes) {
  if (encoded.empty()) return Error{"the image data is empty"};
  if (encoded.size() > UINT_MAX) return Error{"the image is too large"};
  ComScope com;
  if (!com.usable()) return Error{"the system's image decoder is not available"};
  auto factory = imaging_factory();
  if (!factory) return Error{factory.error()};

  ComPtr<IWICStream> stream;
  if (FAILED((*factory)->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(encoded.data()), static_cast<DWORD>(encoded.size())))) {
    return Error{kUndecodable};
  }
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED((*factory)->CreateDecoder(container_format(format), nullptr, decoder.put())) || !decoder) {
    return Error{"no decoder for " + std::string(image_format_name(format)) + " images is installed"};
  }
  if (FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand))) return Error{kUndecodable};
  // The first frame of an animation or a multi-image file.
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return Error{kUndecodable};
  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height))) return Error{kUndecodable};
  // The header was checked before; this guards against a decoder that
  // reads it otherwise, before any pixel is decoded.
  if (auto count = rgba_byte_count(width, height, max_rgba_bytes); !count) return Error{count.error()};
  if (width > kMaxImageSide || height > kMaxImageSide) return Error{"the image is too large"};

  bool swapped = false;
  auto converted = straight_rgba(factory->get(), frame.get(), swapped);
  if (!converted) return Error{converted.error()};
  return copy_pixels(converted->get(), width, height, swapped, max_rgba_bytes);
}

// A PNG image of an ICO file: a whole PNG file of its own, checked as one.
Result<RgbaImage> decode_ico_png(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  auto header = check_image_header(encoded, max_rgba_bytes);
  if (!header) return Error{header.error()};
  if (header->format != ImageFormat::Png) return Error{"the ICO file's PNG image is invalid"};
  return decode_with_wic(encoded, ImageFormat::Png, max_rgba_bytes);
}

Result<RgbaImage> decode_any(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  auto header = check_image_header(encoded, max_rgba_bytes);
  if (!header) return Error{header.error()};
  if (header->format == ImageFormat::Gif && header->decoded_bytes < encoded.size()) {
    // The first frame and the trailer: the decoder never reads the others.
    std::vector<unsigned char> first(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(header->decoded_bytes));
    first.push_back(0x3B);
    return decode_with_wic(first, ImageFormat::Gif, max_rgba_bytes);
  }
  if (header->format != ImageFormat::Ico) return decode_with_wic(encoded, header->format, max_rgba_bytes);
  // BMP images our reader does not take (8 bits and fewer) are WIC's ICO
  // decoder's.
  auto ours = decode_ico(encoded, max_rgba_bytes, decode_ico_png);
  if (ours) return ours;
  auto theirs = decode_with_wic(encoded, ImageFormat::Ico, max_rgba_bytes);
  return theirs ? std::move(theirs) : std::move(ours);
}

// An RGBA image scaled by WIC to side x side.
Result<RgbaIcon> scale_rgba(RgbaImage& image, std::uint32_t side) {
  if (side == 0) return Error{kUnscalable};
  ComScope com;
  if (!com.usable()) return Error{"the system's image decoder is not available"};
  auto factory = imaging_factory();
  if (!factory) return Error{factory.error()};
  ComPtr<IWICBitmap> bitmap;
  if (FAILED((*factory)->CreateBitmapFromMemory(image.width, image.height, GUID_WICPixelFormat32bppRGBA,
                                                 image.width * 4, static_cast<UINT>(image.rgba.size()),
                                                 image.rgba.data(), bitmap.put()))) {
    return Error{kUnscalable};
  }
  ComPtr<IWICBitmapScaler> scaler;
  if (FAILED((*factory)->CreateBitmapScaler(scaler.put())) ||
      FAILED(scaler->Initialize(bitmap.get(), side, side, WICBitmapInterpolationModeFant))) {
    return Error{kUnscalable};
  }
  bool swapped = false;
  auto converted = straight_rgba(factory->get(), scaler.get(), swapped);
  if (!converted) return Error{kUnscalable};
  auto scaled = copy_pixels(converted->get(), side, side, swapped, kMaxDecodedRgbaBytes);
  if (!scaled) return Error{kUnscalable};
  return scaled;
}

}  // namespace

Result<RgbaImage> decode_image(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  try {
    return decode_any(encoded, max_rgba_bytes);
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to decode the image"};
  }
}

Result<RgbaIcon> decode_icon_image(std::span<const unsigned char> encoded, std::uint32_t side) {
  try {
    auto source = decode_any(encoded, kMaxDecodedRgbaBytes);
    if (!source) return Error{source.error()};
    // The image is already decoded; only the scaled copy is left to make.
    if (source->rgba.size() > UINT_MAX) return Error{kUnscalable};
    return scale_rgba(*source, side);
  } catch (const std::bad_alloc&) {
    return Error{"not enough memory to decode the image"};
  }
}

}  // namespace halvo::shell
