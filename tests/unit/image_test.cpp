// Decoding images into RGBA (the platform's decoder and our own ICO
// reader) and the image command set over a resource table.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "shell/image_decode.hpp"
#include "shell/system.hpp"
#include "tests/unit/bridge_test_support.hpp"
#include "tests/unit/image_fixtures.hpp"
#include "commands/image/image_plugin.hpp"
#include "commands/resources/resources_plugin.hpp"

namespace halvo::window {
namespace {

using nlohmann::json;
using namespace halvo::testing_support;
namespace fs = std::filesystem;

// The span does not own the bytes. Passing a temporary such as png(...) works because it lives
// until the end of the full expression, by which time the decoder has returned; a span stored in a
// variable would dangle.
std::span<const unsigned char> bytes_of(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// 3 x 2 pixels, each different, with opaque, half and fully transparent
// alpha; 3 columns make 24-bit BMP rows need padding.
const Pixels kRgba3x2 = {255, 0,  0,  255, 0,  255, 0,  128, 0,   0,   255, 0,
                         10,  20, 30, 255, 40, 50,  60, 200, 255, 255, 255, 255};

// The same pixels as a format without alpha holds them.
Pixels opaque(const Pixels& rgba) {
  Pixels out = rgba;
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}
Pixels rgb_samples(const Pixels& rgba) {
  Pixels out;
  for (std::size_t i = 0; i < rgba.size(); i += 4) out.insert(out.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return out;
}
// Alpha as an AND mask holds it: transparent or opaque.
Pixels masked(const Pixels& rgba) {
  Pixels out = rgba;
  // Partial alpha becomes opaque: of the values 255, 128, 0, 255, 200, 255 in kRgba3x2 only the 0
  // stays transparent, while 128 and 200 turn into 255.
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = out[i] == 0 ? 0 : 255;
  return out;
}

struct DecodeCase {
  std::string what;
  std::string encoded;
  std::uint32_t width;
  std::uint32_t height;
  // Compared byte for byte, the colours of fully transparent pixels included.
  Pixels rgba;
};

// Kept apart from the other formats because two decoders have to agree on these: the platform's
// and the ICO reader. In the two-entry files the small entry is 1x1 and the large one 3x2, so a
// wrong choice already shows in the size; storing the large one first and last rules out choosing
// by position.
std::vector<DecodeCase> ico_cases() {
  const Pixels one_pixel = {1, 2, 3, 255};
  return {
      {"ICO, one 32-bit BMP entry", ico({ico_bmp_entry(3, 2, 32, kRgba3x2)}), 3, 2, kRgba3x2},
      {"ICO, one 24-bit BMP entry with its mask", ico({ico_bmp_entry(3, 2, 24, kRgba3x2)}), 3, 2, masked(kRgba3x2)},
      {"ICO, one PNG entry", ico({ico_png_entry(3, 2, kRgba3x2)}), 3, 2, kRgba3x2},
      {"ICO, the larger of two entries, stored last", ico({ico_bmp_entry(1, 1, 32, one_pixel), ico_png_entry(3, 2, kRgba3x2)}),
       3, 2, kRgba3x2},
      {"ICO, the larger of two entries, stored first", ico({ico_bmp_entry(3, 2, 32, kRgba3x2), ico_bmp_entry(1, 1, 32, one_pixel)}),
       3, 2, kRgba3x2},
  };
}

std::vector<DecodeCase> decode_cases() {
  std::vector<DecodeCase> cases = {
      {"PNG with alpha", png(3, 2, PngColour::Rgba, kRgba3x2), 3, 2, kRgba3x2},
      {"PNG without alpha", png(3, 2, PngColour::Rgb, rgb_samples(kRgba3x2)), 3, 2, opaque(kRgba3x2)},
      {"grey PNG", png(2, 1, PngColour::Grey, {7, 200}), 2, 1, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"24-bit BMP file", bmp24(3, 2, kRgba3x2), 3, 2, opaque(kRgba3x2)},
      {"GIF", gif(1, 1, {{}}), 1, 1, {255, 0, 0, 255}},
      {"GIF animation: its first frame", gif(1, 1, {{0, 0, 1, 1, 0}, {0, 0, 1, 1, 1}}), 1, 1, {255, 0, 0, 255}},
      // The decoder never sees the frames after the first.
      {"GIF whose second frame claims 60000 x 60000", gif(1, 1, {{}, {0, 0, 60000, 60000, 1}}), 1, 1, {255, 0, 0, 255}},
  };
  for (auto& c : ico_cases()) cases.push_back(std::move(c));
  return cases;
}

void expect_image(const Result<shell::RgbaImage>& decoded, const DecodeCase& c, const std::string& decoder) {
  // ASSERT leaves this helper, not the calling test, so the caller's loop goes on with its next
  // case. It also keeps the lines below from reading a failed result.
  ASSERT_TRUE(decoded) << c.what << " (" << decoder << "): " << decoded.error();
  EXPECT_EQ(decoded->width, c.width) << c.what << " (" << decoder << ")";
  EXPECT_EQ(decoded->height, c.height) << c.what << " (" << decoder << ")";
  EXPECT_EQ(decoded->rgba, c.rgba) << c.what << " (" << decoder << ")";
}

TEST(ImageDecode, EveryFormatGivesItsExactPixelsAsRgba) {
  for (const auto& c : decode_cases()) expect_image(shell::decode_image(bytes_of(c.encoded)), c, "platform");
}

TEST(ImageDecode, OurIcoReaderAgreesWithThePlatformsDecoder) {
  // The ICO reader gets its PNG decoding from outside. This function hands PNG entries to the
  // platform's decoder and passes the byte limit on, so the image inside the ICO stays under the
  // same budget.
  const shell::PngDecoder png_decoder = [](std::span<const unsigned char> data, std::uint64_t max) {
    return shell::decode_image(data, max);
  };
  for (const auto& c : ico_cases()) {
    EXPECT_TRUE(shell::looks_like_ico(bytes_of(c.encoded))) << c.what;
    expect_image(shell::decode_ico(bytes_of(c.encoded), shell::kMaxDecodedRgbaBytes, png_decoder), c, "ICO reader");
  }
}

TEST(ImageDecode, IcoReaderFallsBackToTheMaskWithoutAlphaAndPrefersDeeperEntries) {
  // The mask comes from the pixels' alpha; then the colours are written
  // again with alpha 0 everywhere.
  auto entry = ico_bmp_entry(3, 2, 32, kRgba3x2);
  Pixels no_alpha = kRgba3x2;
  for (std::size_t i = 3; i < no_alpha.size(); i += 4) no_alpha[i] = 0;
  std::string colours = dib_pixels(3, 2, 32, no_alpha, false);
  // The colour rows start behind the 40-byte info header and take 2 rows of 12 bytes, so this
  // rewrites bytes 40 to 63. The mask behind them keeps the one transparent pixel it was built
  // with. A reader that went by the zero alpha would give a fully transparent picture; the
  // expected one has five opaque pixels.
  std::copy(colours.begin(), colours.end(), entry.data.begin() + 40);

  // In the second file both entries measure 3x2. The 24-bit one could only give alpha 0 or 255, so
  // the expected 128 and 200 show that the 32-bit one was read.
  const std::vector<DecodeCase> cases = {
      {"32-bit entry whose alpha is 0 everywhere", ico({entry}), 3, 2, masked(kRgba3x2)},
      {"of two 3x2 entries, the 32-bit one", ico({ico_bmp_entry(3, 2, 24, kRgba3x2), ico_bmp_entry(3, 2, 32, kRgba3x2)}), 3,
       2, kRgba3x2},
  };
  for (const auto& c : cases) expect_image(shell::decode_ico(bytes_of(c.encoded), shell::kMaxDecodedRgbaBytes, {}), c, "ICO reader");
}

TEST(ImageDecode, HostileInputFailsWithAnErrorAndNoAllocationOfItsClaimedSize) {
  struct Case {
    std::string what;
    std::string encoded;
    std::string error;  // exact, or empty for any error
  };
  // Both oversized PNGs state their size in a file of a few dozen bytes. 8193 * 8192 * 4 is
  // 268468224, which is 32768 above the limit. The ICO entry claims 65535 bytes from offset 22,
  // where the file already ends.
  const std::vector<Case> cases = {
      {"no bytes", "", "the image data is empty"},
      {"not an image", "hello, this is text", ""},
      {"a PNG signature alone", "\x89PNG\r\n\x1a\n", ""},
      {"a PNG header claiming 20000 x 20000", png_header_only(20000, 20000),
       "an image of 20000x20000 pixels is too large: its RGBA data would exceed the limit of 268435456 bytes"},
      {"a PNG header claiming 8193 x 8192, just over the limit", png_header_only(8193, 8192),
       "an image of 8193x8192 pixels is too large: its RGBA data would exceed the limit of 268435456 bytes"},
      {"an ICO directory pointing past the end", std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\xff\xff\0\0\x16\0\0\0", 22), ""},
  };
  for (const auto& c : cases) {
    auto decoded = shell::decode_image(bytes_of(c.encoded));
    ASSERT_FALSE(decoded) << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(decoded.error(), c.error) << c.what;
    }
  }
  // A smaller limit is the caller's: 3 x 2 needs 24 bytes.
  auto small = shell::decode_image(bytes_of(png(3, 2, PngColour::Rgba, kRgba3x2)), 23);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), "an image of 3x2 pixels is too large: its RGBA data would exceed the limit of 23 bytes");
  EXPECT_TRUE(shell::decode_image(bytes_of(png(3, 2, PngColour::Rgba, kRgba3x2)), 24));
}

TEST(ImageDecode, AFileCutShortGivesTheRowsItHasAndNothingElse) {
  std::string file = png(3, 2, PngColour::Rgba, kRgba3x2);
  // Signature, IHDR, the IDAT chunk's head, the deflate stream's head, the
  // first row (filter byte and 12 bytes) and 4 bytes of the second.
  file.resize(8 + 25 + 8 + 2 + 5 + 13 + 4);
  auto decoded = shell::decode_image(bytes_of(file));
  // Windows' decoder refuses a file cut short as a whole.
  if (shell::os_name() == "windows") {
    EXPECT_FALSE(decoded);
    return;
  }
  ASSERT_TRUE(decoded) << decoded.error();
  // Twelve bytes are the three pixels of the first row. The other twelve must be 0, so neither the
  // started second row nor leftover memory may show up in the result.
  Pixels first_row_only(kRgba3x2.begin(), kRgba3x2.begin() + 12);
  first_row_only.resize(24, 0);
  EXPECT_EQ(decoded->rgba, first_row_only);
}

TEST(ImageDecode, IcoReaderRefusesWhatItCannotRead) {
  // Builds an entry around a chosen info header while the directory keeps saying 16x16, so a claim
  // of 70000x70000 is found in the header alone. The height is doubled, as in ico_bmp_entry, to
  // count the mask rows.
  auto header_with = [](std::uint32_t width, std::uint32_t height, int bits, std::uint32_t compression) {
    std::string data = info_header(width, height * 2, bits, 0);
    // Offset 16 is the low byte of the compression field, which follows three 32-bit and two
    // 16-bit fields in the info header.
    data[16] = static_cast<char>(compression);
    return IcoEntry{16, 16, bits, data + std::string(64, '\0')};
  };
  auto truncated = ico_bmp_entry(3, 2, 32, kRgba3x2);
  // An intact entry has 24 bytes of colour and 8 of mask behind its header; the 10 kept here are
  // less than one row of 12.
  truncated.data.resize(40 + 10);
  struct Case {
    std::string what;
    std::string encoded;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not an ICO", png(1, 1, PngColour::Rgba, {1, 2, 3, 4}), "not an ICO file"},
      {"a directory cut short", std::string("\0\0\1\0\2\0", 6) + std::string(20, '\0'), "the ICO file's directory is truncated"},
      {"an entry past the end", std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\xff\xff\0\0\x16\0\0\0", 22),
       "the ICO file holds no readable image"},
      {"an 8-bit entry", ico({header_with(16, 16, 8, 0)}), "ICO images of 8 bits per pixel are not supported"},
      {"a compressed entry", ico({header_with(16, 16, 32, 3)}), "compressed ICO images are not supported"},
      {"pixels cut short", ico({truncated}), "the ICO image's pixel data is truncated"},
      {"a header claiming 70000 x 70000", ico({header_with(70000, 70000, 32, 0)}),
       "an image of 70000x70000 pixels is too large: its RGBA data would exceed the limit of 268435456 bytes"},
      {"a PNG entry without a PNG decoder", ico({ico_png_entry(1, 1, {1, 2, 3, 4})}),
       "PNG images in ICO files cannot be decoded here"},
  };
  for (const auto& c : cases) {
    // No PNG decoder is passed: the PNG entry is expected to fail for that very reason, and the
    // other cases have no PNG entry.
    auto decoded = shell::decode_ico(bytes_of(c.encoded), shell::kMaxDecodedRgbaBytes, {});
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error(), c.error) << c.what;
  }
}

TEST(ImageDecode, MutatedFilesNeverCrashEitherDecoder) {
  const shell::PngDecoder png_decoder = [](std::span<const unsigned char> data, std::uint64_t max) {
    return shell::decode_image(data, max);
  };
  std::vector<std::string> seeds;
  for (const auto& c : decode_cases()) seeds.push_back(c.encoded);
  // With a fixed seed each run makes the same mutations, since the standard pins down the output
  // of mt19937, and a failure can be repeated.
  std::mt19937 random(20240611);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string data = seeds[random() % seeds.size()];
    // One to four edits for each round, each a random byte, a cut or a byte of 0xff. Working on a
    // copy keeps the seeds intact for later rounds.
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The modulo needs a non-empty string. Cutting keeps at + 1 bytes, so at least one byte
      // remains after any number of edits.
      std::size_t at = random() % data.size();
      switch (random() % 3) {
        case 0: data[at] = static_cast<char>(random()); break;
        case 1: data.resize(at + 1); break;
        default: data[at] = static_cast<char>(0xff); break;
      }
    }
    auto by_platform = shell::decode_image(bytes_of(data));
    auto by_reader = shell::decode_ico(bytes_of(data), shell::kMaxDecodedRgbaBytes, png_decoder);
    // Pointers let the loop look at both results without copying pixel data. A refusal is an
    // acceptable outcome; a success must hold as many bytes as its size calls for.
    for (const auto* result : {&by_platform, &by_reader}) {
      if (!*result) continue;
      ++decoded;
      EXPECT_EQ(result->value().rgba.size(), std::size_t{result->value().width} * result->value().height * 4);
    }
  }
  EXPECT_GT(decoded, 0) << "no mutation decoded at all: the seeds are broken";
}

TEST(ImageDecode, RgbaByteCountRefusesEmptyAndOversizedImagesWithoutOverflow) {
  struct Case {
    std::uint64_t width, height, max;
    std::optional<std::size_t> bytes;
  };
  // 8192 * 8192 * 4 is 256 MiB to the byte, which is the limit and still allowed. In the last case
  // doubling the width already wraps in 64 bits, so a check made on the finished product would
  // come too late.
  const std::vector<Case> cases = {
      {1, 1, 4, 4},
      {8192, 8192, shell::kMaxDecodedRgbaBytes, std::size_t{256} << 20},
      {8193, 8192, shell::kMaxDecodedRgbaBytes, std::nullopt},
      {0, 5, 100, std::nullopt},
      {5, 0, 100, std::nullopt},
      {UINT32_MAX, UINT32_MAX, UINT64_MAX, std::nullopt},  // 2^66 bytes: would overflow
      {UINT64_MAX, 2, UINT64_MAX, std::nullopt},
  };
  for (const auto& c : cases) {
    auto count = shell::rgba_byte_count(c.width, c.height, c.max);
    EXPECT_EQ(count ? std::optional<std::size_t>(*count) : std::nullopt, c.bytes) << c.width << "x" << c.height;
  }
  EXPECT_EQ(shell::rgba_byte_count(0, 4, 100).error(), "invalid image size 0x4: width and height must be at least 1");
}

// --- the command set -------------------------------------------------------

// The reply of one call of a handler, waited for.
InvokeResponse call_handler(const CommandHandler& handler, const std::string& command, InvokeBody body) {
  auto request = std::make_shared<InvokeRequest>();
  request->cmd = "plugin:image|" + command;
  request->body = std::move(body);
  // Shared with the responder: a handler may answer from a pool thread, even after the wait below
  // has given up, and the promise must still exist then.
  auto reply = std::make_shared<std::promise<InvokeResponse>>();
  auto future = reply->get_future();
  Invoke invoke{request, command, Responder([reply](InvokeResponse r) { reply->set_value(std::move(r)); }), {}};
  // The handler's return value is checked apart from its answer, which arrives through the
  // responder and may come later, from another thread.
  EXPECT_TRUE(handler(invoke)) << command;
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << command << " never replied";
    return InvokeResponse::error("no reply");
  }
  return future.get();
}

// Runs the image and the resource commands over one table, so an id made by one handler can be
// closed by the other. Members are initialised in the order they are declared: the table and the
// pool have to stand before the handlers that are built from them.
class ImageCommands : public ::testing::Test {
 protected:
  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();
  std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>("image-test", 2);
  CommandHandler image = image_command_handler({table, shell::decode_image, pool});
  CommandHandler resources = resources_command_handler(table);

  static InvokeResponse call(const CommandHandler& handler, const std::string& command, InvokeBody body) {
    return call_handler(handler, command, std::move(body));
  }
  InvokeResponse call(const std::string& command, InvokeBody body) { return call(image, command, std::move(body)); }

  // The rid of a reply that made an image.
  static ResourceId rid_of(const InvokeResponse& reply) {
    EXPECT_EQ(reply.kind, InvokeResponse::Kind::OkJson) << reply.data;
    // Parsing without exceptions gives a discarded value for malformed text, which then fails the
    // number check. The 0 returned in that case lets the test go on after the recorded failure.
    auto value = json::parse(reply.data, nullptr, false);
    EXPECT_TRUE(value.is_number_unsigned()) << reply.data;
    return value.is_number_unsigned() ? value.get<ResourceId>() : 0;
  }

  // size and rgba of an image, checked against what it should hold.
  void expect_holds(ResourceId rid, std::uint32_t width, std::uint32_t height, const Pixels& rgba) {
    EXPECT_EQ(call("size", json{{"rid", rid}}), InvokeResponse::ok(nlohmann::ordered_json{{"width", width}, {"height", height}}));
    EXPECT_EQ(call("rgba", json{{"rid", rid}}), InvokeResponse::ok_raw(std::string(rgba.begin(), rgba.end())));
  }
};

TEST_F(ImageCommands, NewKeepsTheBytesAndEachImageGetsTheNextId) {
  auto first = rid_of(call("new", json{{"rgba", kRgba3x2}, {"width", 3}, {"height", 2}}));
  auto second = rid_of(call("new", json{{"rgba", {9, 8, 7, 6}}, {"width", 1}, {"height", 1}}));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  expect_holds(first, 3, 2, kRgba3x2);
  expect_holds(second, 1, 1, {9, 8, 7, 6});
}

TEST_F(ImageCommands, NewRefusesBadSizesAndBytes) {
  const std::string cap = "an image of 8193x8192 pixels is too large: its RGBA data would exceed the limit of 268435456 bytes";
  // A size of 0x1 with no bytes would match by length, 0 * 1 * 4 being 0, so the size has to be
  // refused for itself. The elements of rgba must be whole numbers from 0 to 255: 256, -1, 2.5 and
  // a string each get an error that names the value.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "rgba has 3 bytes, but an image of 1x1 pixels takes exactly 4 (width * height * 4)"},
      {{{"rgba", {1, 2, 3, 4, 5}}, {"width", 1}, {"height", 1}},
       "rgba has 5 bytes, but an image of 1x1 pixels takes exactly 4 (width * height * 4)"},
      {{{"rgba", json::array()}, {"width", 0}, {"height", 1}}, "invalid image size 0x1: width and height must be at least 1"},
      {{{"rgba", json::array()}, {"width", 2}, {"height", 0}}, "invalid image size 2x0: width and height must be at least 1"},
      // Refused by size before the bytes are looked at.
      {{{"rgba", json::array()}, {"width", 8193}, {"height", 8192}}, cap},
      {{{"rgba", json::array()}, {"width", 4294967295u}, {"height", 4294967295u}},
       "an image of 4294967295x4294967295 pixels is too large: its RGBA data would exceed the limit of 268435456 bytes"},
      // Exactly at the limit the size is accepted; only the length is wrong.
      {{{"rgba", json::array()}, {"width", 8192}, {"height", 8192}},
       "rgba has 0 bytes, but an image of 8192x8192 pixels takes exactly 268435456 (width * height * 4)"},
      {{{"rgba", {1, 2, 256, 4}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
      {{{"rgba", {1, -1, 3, 4}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid value: integer `-1`, expected u8"},
      {{{"rgba", {1, 2.5, 3, 4}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid type: floating point `2.5`, expected u8"},
      {{{"rgba", {1, "2", 3, 4}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid type: string \"2\", expected u8"},
      {{{"rgba", "AQID"}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid type: string \"AQID\", expected a sequence"},
      {{{"rgba", {1, 2, 3, 4}}, {"height", 1}},
       "invalid args `width` for command `new`: command new missing required key width"},
      {{{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32"},
      {{{"width", 1}, {"height", 1}}, "invalid args `rgba` for command `new`: command new missing required key rgba"},
  };
  for (const auto& [body, error] : cases) EXPECT_EQ(call("new", body), InvokeResponse::error(error)) << body.dump();
  // A raw body has no named values. The error names width although rgba is absent as well, so
  // width is reported first.
  EXPECT_EQ(call("new", RawBytes{"\1\2\3\4"}),
            InvokeResponse::error("invalid args `width` for command `new`: command new expected a value for key width but "
                                  "the IPC call used a bytes payload"));
  EXPECT_EQ(table->size(), 0u) << "no failed call made an image";
}

TEST_F(ImageCommands, FromBytesDecodesARawBodyOrABytesArray) {
  std::string file = png(3, 2, PngColour::Rgba, kRgba3x2);
  expect_holds(rid_of(call("from_bytes", RawBytes{file})), 3, 2, kRgba3x2);
  expect_holds(rid_of(call("from_bytes", json{{"bytes", Pixels(file.begin(), file.end())}})), 3, 2, kRgba3x2);
  // Binary data over the message wire: the body is the list itself.
  expect_holds(rid_of(call("from_bytes", json(Pixels(file.begin(), file.end())))), 3, 2, kRgba3x2);
  std::string ico_file = ico({ico_bmp_entry(3, 2, 24, kRgba3x2)});
  expect_holds(rid_of(call("from_bytes", RawBytes{ico_file})), 3, 2, masked(kRgba3x2));

  const std::vector<std::pair<InvokeBody, std::string>> failures = {
      {RawBytes{""}, "failed to decode image: the image data is empty"},
      {json{{"bytes", json::array()}}, "failed to decode image: the image data is empty"},
      {json{{"bytes", {300}}}, "invalid args `bytes` for command `from_bytes`: invalid value: integer `300`, expected u8"},
      {json::object(), "invalid args `bytes` for command `from_bytes`: command from_bytes missing required key bytes"},
      {RawBytes{png_header_only(20000, 20000)},
       "failed to decode image: an image of 20000x20000 pixels is too large: its RGBA data would exceed the limit of "
       "268435456 bytes"},
  };
  for (const auto& [body, error] : failures) EXPECT_EQ(call("from_bytes", body), InvokeResponse::error(error));
  auto garbage = call("from_bytes", RawBytes{"not an image at all"});
  EXPECT_EQ(garbage.kind, InvokeResponse::Kind::Error);
  // The error's data is JSON text, so it starts with a quote. The check stops at the fixed prefix
  // and leaves the decoder's own wording open.
  EXPECT_TRUE(garbage.data.starts_with("\"failed to decode image: ")) << garbage.data;
}

TEST_F(ImageCommands, FromPathReadsTheFileAndNamesItInErrors) {
  // The process id keeps test runs that share the temporary folder from using each other's files.
  fs::path folder = fs::temp_directory_path() / ("halvo-image-test-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Binary mode stops newline translation from changing image bytes. The unnamed stream is closed
  // at the end of its statement, so the file is complete before its path is returned.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return (folder / name).string();
  };
  std::string good = write("good.bmp", bmp24(3, 2, kRgba3x2));
  std::string bad = write("bad.png", "this is not a PNG");
  std::string missing = (folder / "missing.png").string();

  expect_holds(rid_of(call("from_path", json{{"path", good}})), 3, 2, opaque(kRgba3x2));
  EXPECT_EQ(call("from_path", json{{"path", missing}}),
            InvokeResponse::error("failed to read image file `" + missing + "`: No such file or directory"));
  EXPECT_EQ(call("from_path", json{{"path", folder.string()}}),
            InvokeResponse::error("failed to read image file `" + folder.string() + "`: not a regular file"));
  auto undecodable = call("from_path", json{{"path", bad}});
  // dump() quotes and escapes the text as the reply holds it, the path included. Without the
  // closing quote it is a prefix that the decoder's reason can follow.
  std::string prefix = json("failed to decode image file `" + bad + "`: ").dump();
  prefix.pop_back();  // the closing quote
  EXPECT_EQ(undecodable.kind, InvokeResponse::Kind::Error);
  EXPECT_TRUE(undecodable.data.starts_with(prefix)) << undecodable.data;
  EXPECT_EQ(call("from_path", json{{"path", 5}}),
            InvokeResponse::error("invalid args `path` for command `from_path`: invalid type: integer `5`, expected a borrowed "
                                  "string"));
  // Reached even after a failed check, since the checks above are EXPECTs, which do not leave the
  // test.
  fs::remove_all(folder);
}

TEST_F(ImageCommands, ClosedUnknownAndForeignIdsAreRefused) {
  // Another kind of resource for the same table. Its id exists, so asking for it as an image must
  // give the wrong-kind error and not the unknown one.
  struct Other : Resource {};
  auto rid = rid_of(call("new", json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  auto other = table->add(std::make_shared<Other>());
  ASSERT_TRUE(other);
  EXPECT_EQ(call(resources, "close", json{{"rid", rid}}), InvokeResponse::ok(nullptr));

  // The argument errors contain the command's name, once or twice. {} stands for it, so that the
  // same rows serve both commands.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"rid", rid}}, "resource id " + std::to_string(rid) + " is unknown or already closed"},
      {{{"rid", 999}}, "resource id 999 is unknown or already closed"},
      {{{"rid", 0}}, "resource id 0 is unknown or already closed"},
      {{{"rid", other.value()}}, "resource id " + std::to_string(other.value()) + " is not an image"},
      {{{"rid", "1"}}, "invalid args `rid` for command `{}`: invalid type: string \"1\", expected u32"},
      {json::object(), "invalid args `rid` for command `{}`: command {} missing required key rid"},
  };
  for (const std::string command : {"rgba", "size"}) {
    for (const auto& [body, error] : cases) {
      std::string expected = error;
      for (auto at = expected.find("{}"); at != std::string::npos; at = expected.find("{}")) expected.replace(at, 2, command);
      EXPECT_EQ(call(command, body), InvokeResponse::error(expected)) << command << " " << body.dump();
    }
  }
  // The other kind is still there: a wrong-kind lookup does not close it.
  EXPECT_EQ(call(resources, "close", json{{"rid", other.value()}}), InvokeResponse::ok(nullptr));
}

TEST(ImageCommandsWithStandIns, DecodingRunsOnThePoolAndItsAnswerIsChecked) {
  auto table = std::make_shared<ResourceTable>();
  // The decoder adds to the list on the pool's thread and the test thread reads it at the end, so
  // both take this lock.
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  // Captured by reference and changed between calls. By then call_handler has received the
  // previous reply, so the decoder is no longer reading it.
  shell::RgbaImage answer{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  auto handler = image_command_handler(
      {table,
       [&](std::span<const unsigned char> bytes, std::uint64_t max) -> Result<shell::RgbaImage> {
         std::lock_guard lock(mutex);
         threads.push_back(std::this_thread::get_id());
         EXPECT_EQ(max, shell::kMaxDecodedRgbaBytes);
         EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "encoded");
         return answer;
       },
       std::make_shared<WorkerPool>("image-test", 1)});
  auto decode = [&] { return call_handler(handler, "from_bytes", RawBytes{"encoded"}); };
  EXPECT_EQ(decode(), InvokeResponse::ok(1));
  // A decoder whose bytes do not match its size is not believed.
  answer.rgba.pop_back();
  EXPECT_EQ(decode(), InvokeResponse::error("failed to decode image: the decoder returned pixel data of the wrong size"));
  answer = {0, 1, {}};
  // 0 * 1 * 4 is 0, so the empty data does fit the size; the zero width has to be refused on its
  // own.
  EXPECT_EQ(decode(),
            InvokeResponse::error("failed to decode image: invalid image size 0x1: width and height must be at least 1"));
  std::lock_guard lock(mutex);
  // One entry for each of the three calls, those with a refused answer included, and none from the
  // test's own thread. The table then holds just the image of the first call.
  ASSERT_EQ(threads.size(), 3u);
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(table->size(), 1u);
}

}  // namespace
}  // namespace halvo::window
