// Image decoding through the system's imaging component, on images made
// here byte by byte: PNG (stored deflate blocks), BMP and ICO.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/image_decode.hpp"

namespace halvo::shell {
namespace {

using Bytes = std::vector<unsigned char>;

void put32be(Bytes& out, std::uint32_t value) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<unsigned char>(value >> shift));
}
void put32le(Bytes& out, std::uint32_t value) {
  for (int shift : {0, 8, 16, 24}) out.push_back(static_cast<unsigned char>(value >> shift));
}
void put16le(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

std::uint32_t crc32(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32be(png, crc32(png.data() + start, png.size() - start));
}

// A PNG of 8-bit samples: colour type 6 (RGBA, 4 channels) or 2 (RGB, 3),
// its rows unfiltered, in one zlib stream of stored blocks.
Bytes make_png(std::uint32_t width, std::uint32_t height, const Bytes& samples, int channels) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32be(header, width);
  put32be(header, height);
  header.insert(header.end(), {8, static_cast<unsigned char>(channels == 4 ? 6 : 2), 0, 0, 0});
  chunk(png, "IHDR", header);
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    auto row = samples.begin() + static_cast<std::ptrdiff_t>(y * width * channels);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width * channels));
  }
  Bytes zlib = {0x78, 0x01};
  std::size_t at = 0;
  do {
    std::size_t size = std::min<std::size_t>(raw.size() - at, 65535);
    zlib.push_back(at + size == raw.size() ? 1 : 0);
    put16le(zlib, static_cast<std::uint16_t>(size));
    put16le(zlib, static_cast<std::uint16_t>(~size));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32be(zlib, (b << 16) | a);
  chunk(png, "IDAT", zlib);
  chunk(png, "IEND", {});
  return png;
}

// 2 x 2 RGBA: red, green / blue, half-transparent white.
const Bytes kRgba2x2 = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// A 24-bit BMP file: rows bottom-up, BGR, padded to 4 bytes.
Bytes make_bmp(std::uint32_t width, std::uint32_t height, const Bytes& rgb) {
  std::uint32_t stride = (width * 3 + 3) / 4 * 4;
  Bytes bmp = {'B', 'M'};
  put32le(bmp, 14 + 40 + stride * height);
  put32le(bmp, 0);
  put32le(bmp, 14 + 40);
  put32le(bmp, 40);
  put32le(bmp, width);
  put32le(bmp, height);
  put16le(bmp, 1);
  put16le(bmp, 24);
  put32le(bmp, 0);
  put32le(bmp, stride * height);
  put32le(bmp, 2835);
  put32le(bmp, 2835);
  put32le(bmp, 0);
  put32le(bmp, 0);
  for (std::uint32_t row = height; row-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = rgb.data() + (row * width + x) * 3;
      bmp.insert(bmp.end(), {p[2], p[1], p[0]});
    }
    bmp.resize(bmp.size() + (stride - width * 3), 0);
  }
  return bmp;
}

// An ICO file around the given entries (each a PNG file or a BMP entry
// without its file header), with the sides the directory states.
Bytes make_ico(const std::vector<std::pair<std::uint32_t, Bytes>>& entries) {
  Bytes ico;
  put16le(ico, 0);
  put16le(ico, 1);
  put16le(ico, static_cast<std::uint16_t>(entries.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& [side, data] : entries) {
    ico.push_back(static_cast<unsigned char>(side >= 256 ? 0 : side));
    ico.push_back(static_cast<unsigned char>(side >= 256 ? 0 : side));
    ico.insert(ico.end(), {0, 0});
    put16le(ico, 1);
    put16le(ico, 32);
    put32le(ico, static_cast<std::uint32_t>(data.size()));
    put32le(ico, offset);
    offset += static_cast<std::uint32_t>(data.size());
  }
  for (const auto& entry : entries) ico.insert(ico.end(), entry.second.begin(), entry.second.end());
  return ico;
}

// A 32-bit BMP entry of an ICO: BGRA rows bottom-up and an AND mask.
Bytes make_ico_bmp_entry(std::uint32_t side, const Bytes& rgba) {
  Bytes entry;
  put32le(entry, 40);
  put32le(entry, side);
  put32le(entry, side * 2);
  put16le(entry, 1);
  put16le(entry, 32);
  for (int i = 0; i < 6; ++i) put32le(entry, 0);
  for (std::uint32_t row = side; row-- > 0;) {
    for (std::uint32_t x = 0; x < side; ++x) {
      const unsigned char* p = rgba.data() + (row * side + x) * 4;
      entry.insert(entry.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  entry.resize(entry.size() + (side + 31) / 32 * 4 * side, 0);
  return entry;
}

void expect_image(const Result<RgbaImage>& image, std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  EXPECT_EQ(image->rgba, rgba);
}

TEST(IconDecode, ReadsPngWithAlphaExactly) {
  expect_image(decode_image(make_png(2, 2, kRgba2x2, 4)), 2, 2, kRgba2x2);
}

TEST(IconDecode, AddsOpaqueAlphaToRgbImages) {
  const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
  const Bytes expected = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255,
                          100, 110, 120, 255, 130, 140, 150, 255, 160, 170, 180, 255};
  // 3 x 2: BMP rows of 9 bytes are padded to 12.
  expect_image(decode_image(make_png(3, 2, rgb, 3)), 3, 2, expected);
  expect_image(decode_image(make_bmp(3, 2, rgb)), 3, 2, expected);
}

TEST(IconDecode, ReadsIcoEntriesAndPicksTheLargest) {
  Bytes small(4 * 4, 0);
  for (std::size_t i = 0; i < small.size(); i += 4) small[i] = 200, small[i + 3] = 255;
  const Bytes bmp_entry = make_ico_bmp_entry(2, kRgba2x2);
  expect_image(decode_image(make_ico({{2, bmp_entry}})), 2, 2, kRgba2x2);

  // A PNG entry larger than a BMP one: the PNG is read, through the system.
  Bytes big(3 * 3 * 4);
  for (std::size_t i = 0; i < big.size(); i += 4) big[i] = 1, big[i + 1] = 2, big[i + 2] = 3, big[i + 3] = 4;
  expect_image(decode_image(make_ico({{2, bmp_entry}, {3, make_png(3, 3, big, 4)}})), 3, 3, big);
  expect_image(decode_image(make_ico({{3, make_png(3, 3, big, 4)}, {2, bmp_entry}})), 3, 3, big);
}

// A 1 x 1 GIF whose one pixel is colour 0 (red) of a two-colour table; with
// a control block that makes colour 0 transparent, or without.
Bytes make_gif(bool transparent, std::uint16_t width = 1, std::uint16_t height = 1) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  put16le(gif, width);
  put16le(gif, height);
  gif.insert(gif.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 0});
  if (transparent) gif.insert(gif.end(), {0x21, 0xF9, 4, 0x01, 0, 0, 0, 0});
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
  // LZW with 2-bit codes: clear, index 0, end.
  gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0, 0x3B});
  return gif;
}

TEST(IconDecode, ReadsGifsFirstFrame) {
  expect_image(decode_image(make_gif(false)), 1, 1, Bytes{255, 0, 0, 255});
  auto clear = decode_image(make_gif(true));
  ASSERT_TRUE(clear.ok()) << clear.error();
  ASSERT_EQ(clear->rgba.size(), 4u);
  EXPECT_EQ(clear->rgba[3], 0);
}

TEST(IconDecode, BrokenDataIsAnErrorNotACrash) {
  const Bytes png = make_png(2, 2, kRgba2x2, 4);
  const Bytes bmp = make_bmp(3, 2, Bytes(18, 7));
  const Bytes ico = make_ico({{2, make_ico_bmp_entry(2, kRgba2x2)}});
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"garbage", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
      {"a PNG signature alone", Bytes(png.begin(), png.begin() + 8)},
      {"a PNG cut in its header", Bytes(png.begin(), png.begin() + 20)},
      {"a PNG cut in its pixels", Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2 + 8))},
      {"a BMP header alone", Bytes(bmp.begin(), bmp.begin() + 14)},
      {"an ICO directory without its entry", Bytes(ico.begin(), ico.begin() + 22)},
  };
  for (const auto& c : cases) {
    auto image = decode_image(c.data);
    EXPECT_FALSE(image.ok()) << c.what;
    if (!image.ok()) {
      EXPECT_FALSE(image.error().empty()) << c.what;
    }
    auto icon = decode_icon_image(c.data, 16);
    EXPECT_FALSE(icon.ok()) << c.what;
  }
  auto empty = decode_image({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "the image data is empty");
}

TEST(IconDecode, RefusesImagesOverTheSizeCap) {
  const Bytes png = make_png(4, 4, Bytes(4 * 4 * 4, 9), 4);
  // 4 x 4 RGBA is 64 bytes: a limit of 63 refuses it, 64 takes it.
  auto refused = decode_image(png, 63);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), rgba_byte_count(4, 4, 63).error());
  EXPECT_TRUE(decode_image(png, 64).ok());
  auto refused_bmp = decode_image(make_bmp(4, 4, Bytes(48, 1)), 63);
  ASSERT_FALSE(refused_bmp.ok());
  EXPECT_EQ(refused_bmp.error(), rgba_byte_count(4, 4, 63).error());

  // A header claiming 100000 x 100000 pixels is refused before its pixels
  // are read (there are none).
  Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put32be(header, 100000);
  put32be(header, 100000);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(huge, "IHDR", header);
  auto too_large = decode_image(huge);
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error(), rgba_byte_count(100000, 100000, kMaxDecodedRgbaBytes).error());
  // The same for a GIF's stated screen size, and a side of 0.
  auto wide_gif = decode_image(make_gif(false, 60000, 60000), 1 << 20);
  ASSERT_FALSE(wide_gif.ok());
  EXPECT_EQ(wide_gif.error(), rgba_byte_count(60000, 60000, 1 << 20).error());
  auto empty_gif = decode_image(make_gif(false, 0, 1));
  ASSERT_FALSE(empty_gif.ok());
  EXPECT_EQ(empty_gif.error(), rgba_byte_count(0, 1, kMaxDecodedRgbaBytes).error());
}

TEST(IconDecode, ScalesIconsToTheSide) {
  Bytes uniform(4 * 4 * 4);
  for (std::size_t i = 0; i < uniform.size(); i += 4) {
    uniform[i] = 40, uniform[i + 1] = 80, uniform[i + 2] = 120, uniform[i + 3] = 255;
  }
  for (std::uint32_t side : {1u, 2u, 4u, 8u, 32u}) {
    auto icon = decode_icon_image(make_png(4, 4, uniform, 4), side);
    ASSERT_TRUE(icon.ok()) << side << ": " << icon.error();
    EXPECT_EQ(icon->width, side);
    EXPECT_EQ(icon->height, side);
    Bytes expected;
    for (std::uint32_t i = 0; i < side * side; ++i) expected.insert(expected.end(), {40, 80, 120, 255});
    EXPECT_EQ(icon->rgba, expected) << side;
  }
  // The same size: the pixels unchanged.
  auto same = decode_icon_image(make_png(2, 2, kRgba2x2, 4), 2);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same->rgba, kRgba2x2);
  // From an ICO file, its largest entry.
  auto from_ico = decode_icon_image(make_ico({{2, make_ico_bmp_entry(2, kRgba2x2)}}), 2);
  ASSERT_TRUE(from_ico.ok()) << from_ico.error();
  EXPECT_EQ(from_ico->rgba, kRgba2x2);
  EXPECT_FALSE(decode_icon_image(make_png(2, 2, kRgba2x2, 4), 0).ok());
}

// A 1 x 1 greyscale TIFF, which WIC's own TIFF decoder reads: little-endian,
// one IFD of short and long entries, then the one pixel.
Bytes make_tiff() {
  Bytes tiff = {'I', 'I', 42, 0};
  put32le(tiff, 8);
  const std::array<std::array<std::uint32_t, 3>, 9> entries = {{
      {256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, 122}, {277, 3, 1}, {278, 3, 1},
      {279, 4, 1},
  }};
  put16le(tiff, static_cast<std::uint16_t>(entries.size()));
  for (const auto& [tag, type, value] : entries) {
    put16le(tiff, static_cast<std::uint16_t>(tag));
    put16le(tiff, static_cast<std::uint16_t>(type));
    put32le(tiff, 1);
    if (type == 3) {
      put16le(tiff, static_cast<std::uint16_t>(value));
      put16le(tiff, 0);
    } else {
      put32le(tiff, value);
    }
  }
  put32le(tiff, 0);  // no next IFD
  tiff.push_back(200);
  return tiff;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Only PNG, JPEG, GIF, BMP and ICO reach a decoder: every other format is
// refused by its first bytes, with the same words on every call, before
// any WIC codec (the system's own or one an application installed) sees it.
TEST(IconDecode, RefusesEveryOtherFormatBeforeAnyDecoderSeesIt) {
  const std::string accepted_only(kUnsupportedImageFormat);
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"TIFF", make_tiff()},
      {"SVG", text_bytes("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2048\" height=\"2048\"><filter id=\"f\">"
                         "<feMorphology radius=\"60\"/></filter><rect width=\"2048\" height=\"2048\" filter=\"url(#f)\"/>"
                         "</svg>")},
      {"XPM", text_bytes("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n")},
      {"TGA", Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 8, 0, 0, 255, 255}},
      {"PNM", Bytes{'P', '6', '\n', '1', ' ', '1', '\n', '2', '5', '5', '\n', 255, 0, 0}},
      {"ICNS", Bytes{'i', 'c', 'n', 's', 0, 0, 0, 8}},
      {"DDS", Bytes{'D', 'D', 'S', ' ', 124, 0, 0, 0}},
      {"WebP", text_bytes(std::string_view("RIFF\x1a\0\0\0WEBPVP8L", 16))},
      {"JPEG XR", Bytes{'I', 'I', 0xBC, 1, 8, 0, 0, 0}},
  };
  // WIC itself would read the TIFF: the refusal is ours.
  for (const auto& c : cases) {
    auto image = decode_image(c.data);
    ASSERT_FALSE(image.ok()) << c.what;
    EXPECT_EQ(image.error(), accepted_only) << c.what;
    auto icon = decode_icon_image(c.data, 16);
    ASSERT_FALSE(icon.ok()) << c.what;
    EXPECT_EQ(icon.error(), accepted_only) << c.what;
  }
}

// A side over 16384 pixels is refused from the header even where the RGBA
// would fit.
TEST(IconDecode, RefusesSidesOverTheLimit) {
  auto strip = decode_image(make_gif(false, 20000, 1));
  ASSERT_FALSE(strip.ok());
  EXPECT_EQ(strip.error(), "an image of 20000x1 pixels is too large: its sides may be at most 16384 pixels");
}

// The calls bring COM up on a thread without it and take it down again;
// a thread in a single-threaded apartment keeps it.
TEST(IconDecode, WorksOnAnyThreadAndLeavesItsApartmentAlone) {
  const Bytes png = make_png(2, 2, kRgba2x2, 4);
  bool decoded = false;
  HRESULT after = E_FAIL;
  std::thread bare([&] {
    auto image = decode_image(png);
    decoded = image.ok() && image->rgba == kRgba2x2;
    // Nothing joined this thread to an apartment: it may join any.
    after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(after)) CoUninitialize();
  });
  bare.join();
  EXPECT_TRUE(decoded);
  EXPECT_EQ(after, S_OK);

  HRESULT again = E_FAIL;
  decoded = false;
  std::thread apartment([&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    auto image = decode_image(png);
    decoded = image.ok() && image->rgba == kRgba2x2;
    again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(again)) CoUninitialize();
    CoUninitialize();
  });
  apartment.join();
  EXPECT_TRUE(decoded);
  EXPECT_EQ(again, S_FALSE);  // still in its single-threaded apartment
}

}  // namespace
}  // namespace halvo::shell
