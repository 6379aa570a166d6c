// The format and size of an encoded image, read from its header before
// any decoder sees it: the accepted formats, the ones refused, headers cut
// short or lying, and the limits; and the platform's decoder refusing the
// same inputs with the same errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/image_decode.hpp"
#include "shell/image_header.hpp"
#include "tests/unit/image_fixtures.hpp"

namespace halvo::shell {
namespace {

using namespace halvo::testing_support;

// The span borrows the string's storage, so the string has to outlive it. The tests keep their
// encoded bytes in case lists or named strings that live through each use.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

const std::string kUnsupported(kUnsupportedImageFormat);
const Pixels kOnePixel = {1, 2, 3, 255};

// A PNG whose IHDR chunk is changed: its length field or its type.
std::string png_with(std::uint32_t length, std::string_view type) {
  // png() writes eight signature bytes, then the IHDR chunk: its length at offsets 8 to 11 and its
  // type at 12 to 15. Both replacements keep the file's size, so later bytes do not move. The
  // chunk's CRC stays as it was computed for the unchanged type and data.
  std::string file = png(2, 3, PngColour::Rgba, Pixels(2 * 3 * 4, 9));
  std::string field;
  put_u32_be(field, length);
  file.replace(8, 4, field);
  file.replace(12, 4, type);
  return file;
}

// A BMP file header followed by an info header of the given size whose
// sides are the given 32-bit values (or 16-bit ones for OS/2's 12 bytes).
std::string bmp_header_with(std::uint32_t info_size, std::uint32_t width, std::uint32_t height) {
  std::string out = "BM";
  put_u32_le(out, 0);
  put_u32_le(out, 0);
  put_u32_le(out, 14 + info_size);
  put_u32_le(out, info_size);
  if (info_size == 12) {
    put_u16_le(out, width);
    put_u16_le(out, height);
  } else {
    put_u32_le(out, width);
    put_u32_le(out, height);
  }
  // Zeros fill the rest of the info header and four bytes after it: a size of 40 gives 58 bytes in
  // all. With a size of 8 the fields written so far already end at 14 + 8 + 4 = 26, so resizing
  // cuts nothing off.
  out.resize(14 + info_size + 4, '\0');
  return out;
}

// One row of the table that two tests walk. A set format means the header must be read, and error
// is unused; an unset format means it must be refused with exactly this error.
struct HeaderCase {
  std::string what;
  std::string encoded;
  // The format and size read, or the error.
  std::optional<ImageFormat> format;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::string error;
};

HeaderCase reads(std::string what, std::string encoded, ImageFormat format, std::uint64_t width, std::uint64_t height) {
  return {std::move(what), std::move(encoded), format, width, height, ""};
}
HeaderCase refuses(std::string what, std::string encoded, std::string error) {
  return {std::move(what), std::move(encoded), std::nullopt, 0, 0, std::move(error)};
}

// The list is rebuilt for each test that asks for it. For the GIF cases, the screen and colour
// table take 19 bytes and a frame's image descriptor comes after 8 more, so a cut to 25 ends
// inside the graphic control block. A frame at 3,1 of 10x7 pixels reaches 13x8, which is the size
// expected instead of the 2x2 screen.
std::vector<HeaderCase> header_cases() {
  // Six pixels of four samples make the 24 values. In the file the width sits at offsets 16 to 19
  // and the height at 20 to 23, so a cut to 20 bytes keeps the width and loses the height.
  std::string png_file = png(3, 2, PngColour::Rgba, Pixels(24, 7));
  // Offsets behind the variations below: SOI fills 0 and 1, APP0 takes the next 18 bytes and SOF0
  // begins at 20. Byte 21 is therefore the marker code that becomes SOF2, substr(2) starts at
  // APP0's 0xff and substr(3) at its 0xe0, and a cut to 25 bytes ends right before the height.
  std::string jpeg = jpeg_header(640, 480);
  // The directory says 16x16 while the PNG inside says 20000x30. The PNG's own size is the
  // expected answer, so a limit applied to it covers what the image states, not what the directory
  // says.
  std::string ico_png_lying = ico({{16, 16, 32, png_header_only(20000, 30)}});
  return {
      // The accepted formats.
      reads("PNG", png_file, ImageFormat::Png, 3, 2),
      reads("JPEG", jpeg, ImageFormat::Jpeg, 640, 480),
      reads("JPEG with fill bytes before its frame header", std::string("\xff\xd8\xff\xff\xff", 5) + jpeg.substr(3),
            ImageFormat::Jpeg, 640, 480),
      reads("progressive JPEG (SOF2)", std::string(jpeg).replace(21, 1, "\xc2"), ImageFormat::Jpeg, 640, 480),
      reads("GIF", gif(5, 4, {{}}), ImageFormat::Gif, 5, 4),
      reads("GIF whose first frame reaches past its screen", gif(2, 2, {{3, 1, 10, 7, 0}}), ImageFormat::Gif, 13, 8),
      reads("24-bit BMP", bmp24(3, 2, Pixels(24, 1)), ImageFormat::Bmp, 3, 2),
      reads("BMP stored top-down (negative height)", bmp_header_with(40, 7, static_cast<std::uint32_t>(-5)),
            ImageFormat::Bmp, 7, 5),
      reads("OS/2 BMP with 16-bit sides", bmp_header_with(12, 300, 200), ImageFormat::Bmp, 300, 200),
      reads("ICO: its largest image", ico({ico_bmp_entry(1, 1, 32, kOnePixel), ico_png_entry(3, 2, Pixels(24, 5))}),
            ImageFormat::Ico, 3, 2),
      reads("ICO whose PNG image states another size than its directory", ico_png_lying, ImageFormat::Ico, 20000, 30),

      // Formats that are refused, whatever the platform could decode.
      refuses("SVG", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2048" height="2048"><filter id="f">)svg"
                     R"svg(<feMorphology radius="60"/></filter><rect width="100%" height="100%" filter="url(#f)"/></svg>)svg",
              kUnsupported),
      refuses("SVG after an XML declaration", "<?xml version=\"1.0\"?>\n<svg/>", kUnsupported),
      refuses("XPM", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n", kUnsupported),
      refuses("TGA (no magic bytes)", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x20\x08\xff\0\0\xff", 22),
              kUnsupported),
      refuses("TIFF, little-endian", std::string("II*\0\x08\0\0\0\0\0", 10), kUnsupported),
      refuses("TIFF, big-endian", std::string("MM\0*\0\0\0\x08\0\0", 10), kUnsupported),
      refuses("PNM (P6)", std::string("P6\n1 1\n255\n\xff\0\0", 14), kUnsupported),
      refuses("ICNS", std::string("icns\0\0\0\x08", 8), kUnsupported),
      refuses("ANI", std::string("RIFF\x04\0\0\0ACON", 12), kUnsupported),
      refuses("XBM", "#define x_width 1\n#define x_height 1\nstatic char x_bits[] = {0x01};\n", kUnsupported),
      refuses("WebP", std::string("RIFF\x1a\0\0\0WEBPVP8L", 16), kUnsupported),
      refuses("text", "hello, this is text", kUnsupported),
      refuses("a PNG signature cut short", "\x89PNG\r\n", kUnsupported),
      refuses("no bytes", "", "the image data is empty"),

      // Headers cut short or that do not hold together.
      refuses("PNG signature alone", "\x89PNG\r\n\x1a\n", "the PNG header is truncated or invalid"),
      refuses("PNG cut inside IHDR", png_file.substr(0, 20), "the PNG header is truncated or invalid"),
      refuses("PNG whose first chunk is not IHDR", png_with(13, "IDAT"), "the PNG header is truncated or invalid"),
      refuses("PNG whose IHDR has the wrong length", png_with(12, "IHDR"), "the PNG header is truncated or invalid"),
      refuses("JPEG start alone", "\xff\xd8\xff", "the JPEG header is truncated or invalid"),
      refuses("JPEG cut inside its frame header", jpeg.substr(0, 25), "the JPEG header is truncated or invalid"),
      refuses("JPEG whose scan comes before any frame header", std::string("\xff\xd8\xff\xda\0\x08", 6) + std::string(8, '\0'),
              "the JPEG header is truncated or invalid"),
      refuses("JPEG with a segment length below 2", std::string("\xff\xd8\xff\xe0\0\x01", 6) + jpeg.substr(2),
              "the JPEG header is truncated or invalid"),
      refuses("JPEG whose segment runs past the end", std::string("\xff\xd8\xff\xe0\xff\xff", 6) + jpeg.substr(2),
              "the JPEG header is truncated or invalid"),
      refuses("JPEG with junk where a marker belongs", std::string("\xff\xd8\xff\xe0\x00\x04\x00\x00", 8) + "junk" + jpeg.substr(2),
              "the JPEG header is truncated or invalid"),
      refuses("GIF cut inside its screen", std::string("GIF89a\x01\0\x01\0", 10), "the GIF header is truncated or invalid"),
      refuses("GIF without an image", gif(1, 1, {}), "the GIF header is truncated or invalid"),
      refuses("GIF cut before its first image", gif(1, 1, {{}}).substr(0, 25), "the GIF header is truncated or invalid"),
      refuses("GIF with junk after its colour table", gif(1, 1, {}).substr(0, 19) + "junk",
              "the GIF header is truncated or invalid"),
      refuses("BMP file header alone", bmp24(3, 2, Pixels(24, 1)).substr(0, 14), "the BMP header is truncated or invalid"),
      refuses("BMP with a zero width", bmp_header_with(40, 0, 5), "the BMP header is truncated or invalid"),
      refuses("BMP with a negative width", bmp_header_with(40, static_cast<std::uint32_t>(-3), 5),
              "the BMP header is truncated or invalid"),
      refuses("BMP with the lowest height", bmp_header_with(40, 3, 0x80000000u), "the BMP header is truncated or invalid"),
      refuses("BMP with an info header of 8 bytes", bmp_header_with(8, 3, 3), "the BMP header is truncated or invalid"),
      refuses("ICO directory cut short", std::string("\0\0\1\0\2\0", 6) + std::string(20, '\0'),
              "the ICO file's directory is truncated"),
      refuses("ICO whose only image lies past the end",
              std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\xff\xff\0\0\x16\0\0\0", 22),
              "the ICO file holds no readable image"),
  };
}

TEST(ImageHeader, ReadsTheFormatAndSizeOrRefuses) {
  for (const auto& c : header_cases()) {
    auto header = read_image_header(bytes_of(c.encoded));
    if (!c.format) {
      // Ends the test if a bad header was accepted, since error() has nothing to give then. The
      // streamed format name is evaluated only in that case.
      ASSERT_FALSE(header) << c.what << " read as " << image_format_name(header->format);
      EXPECT_EQ(header.error(), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(header) << c.what << ": " << header.error();
    EXPECT_EQ(header->format, *c.format) << c.what;
    EXPECT_EQ(header->width, c.width) << c.what;
    EXPECT_EQ(header->height, c.height) << c.what;
    // decoded_bytes counts the leading bytes meant for the decoder, so it must not exceed the
    // input, even for a file that ends right after its header.
    EXPECT_LE(header->decoded_bytes, c.encoded.size()) << c.what;
  }
}

// Whatever the platform's decoders could read, they never see what the
// header reader refuses: the decode fails with the header's error.
TEST(ImageHeader, ThePlatformDecoderRefusesWhatTheHeaderReaderRefuses) {
  for (const auto& c : header_cases()) {
    // Accepted cases are left out because several, such as the JPEG ones, hold a header and no
    // pixel data, and would fail to decode for that reason.
    if (c.format) continue;
    auto decoded = decode_image(bytes_of(c.encoded));
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error(), c.error) << c.what;
    auto icon = decode_icon_image(bytes_of(c.encoded), 16);
    ASSERT_FALSE(icon) << c.what;
    EXPECT_EQ(icon.error(), c.error) << c.what;
  }
}

TEST(ImageHeader, SidesAndRgbaSizeAreLimitedBeforeAnyDecode) {
  const std::string side_error = "pixels is too large: its sides may be at most 16384 pixels";
  struct Case {
    std::string what;
    std::string encoded;
    // Passed to both the header check and the decoder, so a case can set a budget right at what
    // its image needs: 3x2 pixels take 24 bytes, which 24 admits and 23 does not.
    std::uint64_t max_rgba_bytes;
    std::string error;  // empty: accepted
  };
  // An image needs width * height * 4 bytes. 8192x8192 takes exactly the 268435456 allowed and
  // passes, while 8193x8192 takes 268468224 and fails although both sides are below 16384. The
  // thin images need few bytes, 65540 for 16385x1, so there the side limit alone refuses them. The
  // GIF frame starts at 19999 and is one pixel wide, which makes 20000.
  const std::vector<Case> cases = {
      {"a PNG 16384 pixels wide", png_header_only(16384, 1), kMaxDecodedRgbaBytes, ""},
      {"a PNG 16385 pixels wide", png_header_only(16385, 1), kMaxDecodedRgbaBytes, "an image of 16385x1 " + side_error},
      {"a PNG 16385 pixels high", png_header_only(1, 16385), kMaxDecodedRgbaBytes, "an image of 1x16385 " + side_error},
      {"a JPEG 65535 pixels wide", jpeg_header(65535, 1), kMaxDecodedRgbaBytes, "an image of 65535x1 " + side_error},
      {"a GIF whose frame reaches 20000 pixels", gif(1, 1, {{19999, 0, 1, 1, 0}}), kMaxDecodedRgbaBytes,
       "an image of 20000x1 " + side_error},
      {"a BMP 20000 pixels high", bmp_header_with(40, 1, 20000), kMaxDecodedRgbaBytes, "an image of 1x20000 " + side_error},
      {"an ICO whose PNG image states 20000 pixels", ico({{16, 16, 32, png_header_only(20000, 30)}}), kMaxDecodedRgbaBytes,
       "an image of 20000x30 " + side_error},
      // Over the RGBA budget as well: that error comes first.
      {"a PNG of 20000 x 20000", png_header_only(20000, 20000), kMaxDecodedRgbaBytes,
       "an image of 20000x20000 pixels is too large: its RGBA data would exceed the limit of 268435456 bytes"},
      {"a PNG of 8193 x 8192", png_header_only(8193, 8192), kMaxDecodedRgbaBytes,
       "an image of 8193x8192 pixels is too large: its RGBA data would exceed the limit of 268435456 bytes"},
      {"a PNG of 8192 x 8192", png_header_only(8192, 8192), kMaxDecodedRgbaBytes, ""},
      {"a GIF over a caller's smaller budget", gif(3, 2, {{}}), 23,
       "an image of 3x2 pixels is too large: its RGBA data would exceed the limit of 23 bytes"},
      {"a GIF within it", gif(3, 2, {{}}), 24, ""},
      {"a GIF screen of 0 pixels", gif(0, 1, {{}}), kMaxDecodedRgbaBytes,
       "invalid image size 0x1: width and height must be at least 1"},
      {"a JPEG whose height comes later (0)", jpeg_header(16, 0), kMaxDecodedRgbaBytes,
       "invalid image size 16x0: width and height must be at least 1"},
  };
  for (const auto& c : cases) {
    auto header = check_image_header(bytes_of(c.encoded), c.max_rgba_bytes);
    // Accepted cases stop here: the PNGs among them carry no complete pixel data, so decoding them
    // would say nothing about the limits.
    if (c.error.empty()) {
      EXPECT_TRUE(header) << c.what << ": " << header.error();
      continue;
    }
    ASSERT_FALSE(header) << c.what;
    EXPECT_EQ(header.error(), c.error) << c.what;
    // The platform's decoder refuses it with the same words, not its own.
    auto decoded = decode_image(bytes_of(c.encoded), c.max_rgba_bytes);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error(), c.error) << c.what;
  }
}

TEST(ImageHeader, AGifsFirstFrameEndsBeforeTheFramesAfterIt) {
  // 19 bytes of screen and colour table, 23 for the frame and one trailer byte make 43, so the
  // expected prefix is 42. The second frame adds 23 bytes to the other file but leaves that prefix
  // unchanged.
  std::string one = gif(1, 1, {{}});
  std::string two = gif(1, 1, {{}, {0, 0, 1, 1, 1}});
  auto single = read_image_header(bytes_of(one));
  auto animation = read_image_header(bytes_of(two));
  ASSERT_TRUE(single && animation);
  EXPECT_EQ(single->decoded_bytes, one.size() - 1) << "all but the trailer";
  EXPECT_EQ(animation->decoded_bytes, single->decoded_bytes) << "the second frame is not the decoder's";
  // A frame cut short is the decoder's to handle: all of it goes there.
  std::string cut = one.substr(0, one.size() - 3);
  // Three bytes are gone: the trailer, the block terminator and the last LZW byte. The remaining
  // 40 do not contain the end of the first frame, yet the header is accepted and decoded_bytes is
  // the full length.
  auto partial = read_image_header(bytes_of(cut));
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_EQ(partial->decoded_bytes, cut.size());
}

}  // namespace
}  // namespace halvo::shell
