// Decodes images with the Windows Imaging Component: at their own size for
// the image command set, scaled to a square for window icons. WIC reads
// PNG, BMP, ICO, JPEG, GIF and TIFF, and whatever codecs the system adds.
// ICO files go to our own reader first, which picks the largest entry
// (WIC's decoder gives the first) and reads PNG entries through WIC.
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "shell/com_ptr_win32.hpp"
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

struct Size {
  std::uint64_t width = 0, height = 0;
};

std::uint32_t big_endian(std::span<const unsigned char> data, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | data[at + i];
  return value;
}

std::uint32_t little_endian(std::span<const unsigned char> data, std::size_t at, std::size_t bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | data[at + i];
  return value;
}

// The size the file's header states, for the formats that state it up
// front: some system decoders read the whole image as soon as they are
// made, so the size limit is applied before any decoder sees the data.
std::optional<Size> stated_size(std::span<const unsigned char> data) {
  static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() >= 24 && std::memcmp(data.data(), kPng, sizeof(kPng)) == 0 &&
      std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
    return Size{big_endian(data, 16, 4), big_endian(data, 20, 4)};
  }
  if (data.size() >= 10 && (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0)) {
    return Size{little_endian(data, 6, 2), little_endian(data, 8, 2)};
  }
  if (data.size() >= 26 && data[0] == 'B' && data[1] == 'M') {
    std::uint32_t header = little_endian(data, 14, 4);
    if (header == 12) return Size{little_endian(data, 18, 2), little_endian(data, 20, 2)};
    if (header >= 40) {
      // The height is negative for rows stored top-down.
      auto width = static_cast<std::int32_t>(little_endian(data, 18, 4));
      auto height = static_cast<std::int32_t>(little_endian(data, 22, 4));
      if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
      return Size{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height < 0 ? -height : height)};
    }
    return std::nullopt;
  }
  if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
    // JPEG: the frame header (SOFn) follows other segments.
    std::size_t at = 2;
    while (at + 4 <= data.size() && data[at] == 0xFF) {
      unsigned marker = data[at + 1];
      if (marker == 0xFF) {
        ++at;  // fill byte
        continue;
      }
      std::size_t length = big_endian(data, at + 2, 2);
      bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
      if (frame && length >= 7 && at + 9 <= data.size()) {
        return Size{big_endian(data, at + 7, 2), big_endian(data, at + 5, 2)};
      }
      if (length < 2) return std::nullopt;
      at += 2 + length;
    }
  }
  return std::nullopt;
}

Result<RgbaImage> decode_with_wic(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  if (encoded.empty()) return Error{"the image data is empty"};
  if (auto size = stated_size(encoded)) {
    if (auto count = rgba_byte_count(size->width, size->height, max_rgba_bytes); !count) return Error{count.error()};
  }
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
  if (FAILED((*factory)->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                  decoder.put()))) {
    return Error{kUndecodable};
  }
  // The first frame of an animation or a multi-image file.
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.put()))) return Error{kUndecodable};
  UINT width = 0, height = 0;
  if (FAILED(frame->GetSize(&width, &height))) return Error{kUndecodable};
  // Refused before any pixel is decoded.
  if (auto count = rgba_byte_count(width, height, max_rgba_bytes); !count) return Error{count.error()};

  bool swapped = false;
  auto converted = straight_rgba(factory->get(), frame.get(), swapped);
  if (!converted) return Error{converted.error()};
  return copy_pixels(converted->get(), width, height, swapped, max_rgba_bytes);
}

Result<RgbaImage> decode_any(std::span<const unsigned char> encoded, std::uint64_t max_rgba_bytes) {
  if (!looks_like_ico(encoded)) return decode_with_wic(encoded, max_rgba_bytes);
  // Entries our reader does not take (8 bits and fewer) are WIC's, and so
  // is a file of another format that merely starts like an ICO.
  auto ours = decode_ico(encoded, max_rgba_bytes, decode_with_wic);
  if (ours) return ours;
  auto theirs = decode_with_wic(encoded, max_rgba_bytes);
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
