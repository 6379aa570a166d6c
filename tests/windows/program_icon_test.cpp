// The default window icon read from the executable's icon resource: the
// pixels the system hands back for each image of the group, transparency
// from the mask for icons without alpha, and refusals.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincodec.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/program_icon.hpp"
#include "shell/system.hpp"

namespace halvo::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Checks how an icon becomes RGBA pixels at three levels: the byte conversion alone, icons built
// in memory from a colour and a mask bitmap, and the icon group in the test executable, looked up
// by this resource id. Expected pixels of the first two are worked out by hand. For the
// executable, the embedded PNG is decoded separately through WIC and compared with what comes back
// through an icon handle. That decoding needs COM on the calling thread, which the fixture starts.
constexpr WORD kApplicationIcon = 32512;

// --- Colour and mask to RGBA -------------------------------------------------

TEST(IconPixels, AlphaComesFromTheMaskOnlyWhenNoPixelHasAny) {
  struct Case {
    const char* name;
    Bytes colour;  // BGRA
    std::optional<Bytes> mask;  // nullopt: reading it fails
    Bytes expected;  // RGBA
    // Whether the conversion is expected to ask for the mask at all: it is passed as a callback,
    // so colours that carry alpha can be converted without reading it.
    bool mask_read;
  };
  // In the third case {10, 20, 30, 0} with mask byte 0 becomes {30, 20, 10, 255}, and {40, 50, 60,
  // 0} with mask byte 255 becomes {60, 50, 40, 0}. In the fourth, a first byte of 1 is already
  // enough to make a pixel transparent, while 255 in the other three bytes is ignored.
  const std::vector<Case> cases = {
      {"alpha present: only the byte order changes",
       {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128}, Bytes{}, {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 128}, false},
      {"a single pixel with alpha 1 keeps the mask away",
       {1, 2, 3, 0, 4, 5, 6, 1}, Bytes{}, {3, 2, 1, 0, 6, 5, 4, 1}, false},
      {"no alpha: black mask opaque, white mask transparent",
       {10, 20, 30, 0, 40, 50, 60, 0}, Bytes{0, 0, 0, 0, 255, 255, 255, 0}, {30, 20, 10, 255, 60, 50, 40, 0},
       true},
      {"no alpha: only the mask pixel's first byte counts",
       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
       Bytes{0, 255, 255, 255, 1, 0, 0, 0, 128, 0, 0, 0},
       {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0}, true},
      {"no alpha and no pixels", {}, Bytes{}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool read = false;
    auto rgba = win32::icon_pixels_to_rgba(c.colour, [&]() -> Result<Bytes> {
      read = true;
      // Each case above holds a mask, if only an empty one, so there is a value to dereference. A
      // case with nullopt would need its own branch here.
      return *c.mask;
    });
    ASSERT_TRUE(rgba) << rgba.error();
    EXPECT_EQ(*rgba, c.expected);
    EXPECT_EQ(read, c.mask_read);
  }
}

TEST(IconPixels, AMaskThatCannotBeUsedIsAnError) {
  struct Case {
    const char* name;
    Result<Bytes> mask;
    std::string error;
  };
  // The colours below are two pixels, 8 bytes, so a mask of 4 bytes covers just one of them.
  const std::vector<Case> cases = {
      {"unreadable", Error{"no mask here"}, "no mask here"},
      {"another size", Bytes{0, 0, 0, 0}, "the icon's mask does not match its colours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both alpha bytes are 0, which makes the conversion ask for the mask; with any alpha present
    // neither error could come up.
    auto rgba = win32::icon_pixels_to_rgba({1, 2, 3, 0, 4, 5, 6, 0}, [&] { return c.mask; });
    ASSERT_FALSE(rgba);
    EXPECT_EQ(rgba.error(), c.error);
  }
}

// --- Icons made here -----------------------------------------------------------

// A 32-bit top-down colour bitmap of the given BGRA pixels.
win32::BitmapPtr colour_bitmap(int width, int height, const Bytes& bgra) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the first row in memory the top one. With a positive height the rows
  // would run bottom-up and the expected pixels would be upside down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  win32::BitmapPtr bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Rows of 32-bit pixels need no padding, so the bytes go in as one block. They must not exceed
  // width * height * 4, the size of the section. The memory belongs to the bitmap and goes with
  // it.
  if (bitmap) std::copy(bgra.begin(), bgra.end(), static_cast<std::uint8_t*>(bits));
  return bitmap;
}

// A 1-bit mask, one row per entry, a set bit where the icon is transparent.
// Rows of a monochrome bitmap are padded to 16 bits.
win32::BitmapPtr mask_bitmap(int width, const std::vector<std::uint16_t>& rows) {
  std::vector<std::uint8_t> bits;
  for (auto row : rows) {
    // The leftmost pixel is the top bit of a row's first byte, so the high byte goes first:
    // 0b1010'0000'0000'0000 is stored as 0xA0, 0x00. With one 16-bit entry per row, width can be
    // at most 16.
    bits.push_back(static_cast<std::uint8_t>(row >> 8));
    bits.push_back(static_cast<std::uint8_t>(row & 0xFF));
  }
  return win32::BitmapPtr(CreateBitmap(width, static_cast<int>(rows.size()), 1, 1, bits.data()));
}

// CreateIconIndirect copies both bitmaps, so the caller keeps ownership of them and may free them
// before the icon. A null colour bitmap makes a monochrome icon.
win32::IconPtr make_icon(HBITMAP colour, HBITMAP mask) {
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmColor = colour;
  parts.hbmMask = mask;
  return win32::IconPtr(CreateIconIndirect(&parts));
}

TEST(IconToRgba, AnIconWithoutAlphaTakesItsTransparencyFromTheMask) {
  // 4 x 2: mask bits (high bit first) 1010 and 0110; 1 = transparent.
  Bytes colour;
  // Blue, green and red differ within a pixel and from pixel to pixel, so a swapped channel or a
  // misplaced pixel shows. The last pixel is {7, 107, 207, 0}.
  for (std::uint8_t i = 0; i < 8; ++i) colour.insert(colour.end(), {i, std::uint8_t(i + 100), std::uint8_t(i + 200), 0});
  auto colour_bits = colour_bitmap(4, 2, colour);
  auto mask_bits = mask_bitmap(4, {0b1010'0000'0000'0000, 0b0110'0000'0000'0000});
  ASSERT_TRUE(colour_bits && mask_bits);
  auto icon = make_icon(colour_bits.get(), mask_bits.get());
  ASSERT_TRUE(icon);

  auto rgba = win32::icon_to_rgba(icon.get(), 4, 2);
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_EQ(rgba->width, 4u);
  EXPECT_EQ(rgba->height, 2u);
  // The mask bits inverted: row 1010 gives 0, 255, 0, 255 and row 0110 gives 255, 0, 0, 255.
  const std::uint8_t alpha[8] = {0, 255, 0, 255, 255, 0, 0, 255};
  Bytes expected;
  for (std::uint8_t i = 0; i < 8; ++i) {
    expected.insert(expected.end(), {std::uint8_t(i + 200), std::uint8_t(i + 100), i, alpha[i]});
  }
  EXPECT_EQ(rgba->rgba, expected);
}

TEST(IconToRgba, AnIconWithAlphaKeepsItAndIgnoresTheMask) {
  Bytes colour = {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255, 1, 2, 3, 0};
  auto colour_bits = colour_bitmap(2, 2, colour);
  // The mask says the opposite of the alpha: it must not be used.
  auto mask_bits = mask_bitmap(2, {0b1000'0000'0000'0000, 0b1000'0000'0000'0000});
  ASSERT_TRUE(colour_bits && mask_bits);
  auto icon = make_icon(colour_bits.get(), mask_bits.get());
  ASSERT_TRUE(icon);

  auto rgba = win32::icon_to_rgba(icon.get(), 2, 2);
  ASSERT_TRUE(rgba) << rgba.error();
  // Transparent pixels keep their colours: {40, 50, 60, 0} comes back as {60, 50, 40, 0}, not as
  // zeros.
  EXPECT_EQ(rgba->rgba, (Bytes{30, 20, 10, 255, 60, 50, 40, 0, 90, 80, 70, 255, 3, 2, 1, 0}));
}

TEST(IconToRgba, MonochromeIconsAreRefused) {
  // A monochrome icon is one bitmap: the AND mask above the XOR image.
  auto mask_bits = mask_bitmap(2, {0x8000, 0x0000, 0x4000, 0x0000});
  ASSERT_TRUE(mask_bits);
  auto icon = make_icon(nullptr, mask_bits.get());
  ASSERT_TRUE(icon);
  auto rgba = win32::icon_to_rgba(icon.get(), 2, 2);
  ASSERT_FALSE(rgba);
  EXPECT_EQ(rgba.error(), "monochrome icons are not supported");
}

TEST(IconToRgba, AHandleThatIsNoIconIsAnError) {
  auto rgba = win32::icon_to_rgba(nullptr, 32, 32);
  EXPECT_FALSE(rgba);
}

// --- The executable's icon ------------------------------------------------------

std::span<const std::uint8_t> resource_bytes(const wchar_t* name, const wchar_t* type) {
  HRSRC found = FindResourceW(nullptr, name, type);
  // A missing resource gives an empty span, which callers must check before reading.
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);  // module data: never freed
  if (!loaded) return {};
  return {static_cast<const std::uint8_t*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

// Pixels are packed without row padding, width * 4 bytes to a row, the same layout as the icon
// reader's result, so the two can be compared whole.
struct Decoded {
  UINT width = 0;
  UINT height = 0;
  Bytes rgba;
};

// The image of the icon group the system picks for a side, decoded by the
// imaging component from the PNG kept in the resource.
std::optional<Decoded> embedded_image_for(int side) {
  auto group = resource_bytes(MAKEINTRESOURCEW(kApplicationIcon), RT_GROUP_ICON);
  if (group.empty()) return std::nullopt;
  // The system's own choice of the best match for the side, which may be an image of another size;
  // callers compare the decoded size where it matters.
  int id = LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data()), TRUE, side, side, LR_DEFAULTCOLOR);
  auto png = resource_bytes(MAKEINTRESOURCEW(id), RT_ICON);
  // Icon images may also be stored as plain bitmaps without a file header. Those are turned away
  // here, and the size check keeps the signature bytes in range.
  if (png.size() < 8 || png[0] != 0x89 || png[1] != 'P') return std::nullopt;

  win32::ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              factory.put_void()))) {
    return std::nullopt;
  }
  win32::ComPtr<IWICStream> stream;
  win32::ComPtr<IWICBitmapDecoder> decoder;
  win32::ComPtr<IWICBitmapFrameDecode> frame;
  win32::ComPtr<IWICFormatConverter> converter;
  Decoded out;
  // The order matters: each step uses what an earlier one produced, and the first failure stops
  // the chain before a null pointer is used. InitializeFromMemory does not copy, so the bytes must
  // outlive the stream, which resource data does.
  if (FAILED(factory->CreateStream(stream.put())) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.put())) ||
      FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put())) ||
      FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr,
                                   0.0, WICBitmapPaletteTypeCustom)) ||
      FAILED(converter->GetSize(&out.width, &out.height))) {
    return std::nullopt;
  }
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  if (FAILED(converter->CopyPixels(nullptr, out.width * 4, static_cast<UINT>(out.rgba.size()), out.rgba.data()))) {
    return std::nullopt;
  }
  return out;
}

class ExecutableIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, for COM already started on this thread, also counts as success and needs its own
    // CoUninitialize. A failed start, such as one with another threading model, must not be
    // balanced.
    com_started_ = SUCCEEDED(result);
  }
  void TearDown() override {
    if (com_started_) CoUninitialize();
  }

 private:
  bool com_started_ = false;
};

TEST_F(ExecutableIcon, EveryImageOfTheGroupReadsBackAsItsEmbeddedPixels) {
  for (int side : {16, 24, 32, 48, 64, 256}) {
    SCOPED_TRACE(side);
    auto expected = embedded_image_for(side);
    ASSERT_TRUE(expected.has_value());
    // An exact match means the system has no scaling to do, which is what makes the
    // pixel-for-pixel comparison below hold.
    ASSERT_EQ(expected->width, static_cast<UINT>(side));
    // Loaded without LR_SHARED, so the icon belongs to the caller and IconPtr has to destroy it.
    win32::IconPtr icon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kApplicationIcon),
                                                      IMAGE_ICON, side, side, LR_DEFAULTCOLOR)));
    ASSERT_TRUE(icon);
    auto rgba = win32::icon_to_rgba(icon.get(), side, side);
    ASSERT_TRUE(rgba) << rgba.error();
    EXPECT_EQ(rgba->width, static_cast<std::uint32_t>(side));
    EXPECT_EQ(rgba->height, static_cast<std::uint32_t>(side));
    EXPECT_TRUE(rgba->rgba == expected->rgba);
  }
}

TEST_F(ExecutableIcon, TheProgramIconHasTheSystemsLargeIconSize) {
  EXPECT_TRUE(program_icon_in_executable());
  int width = GetSystemMetrics(SM_CXICON);
  int height = GetSystemMetrics(SM_CYICON);
  // GetSystemMetrics answers 0 when it fails; the expected side is then 32.
  width = width < 1 ? 32 : width;
  height = height < 1 ? 32 : height;
  auto icon = load_program_icon();
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, static_cast<std::uint32_t>(width));
  EXPECT_EQ(icon->height, static_cast<std::uint32_t>(height));
  ASSERT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);
  // Where the group holds an image of exactly that size, the pixels are
  // that image's; otherwise the system has scaled one.
  auto embedded = embedded_image_for(width);
  ASSERT_TRUE(embedded.has_value());
  if (embedded->width == static_cast<UINT>(width) && embedded->height == static_cast<UINT>(height)) {
    EXPECT_TRUE(icon->rgba == embedded->rgba);
  }
}

}  // namespace
}  // namespace halvo::shell
