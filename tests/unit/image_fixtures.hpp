#pragma once
// Small encoded images made in the test from known pixels: PNG (stored,
// uncompressed deflate blocks), BMP files, ICO containers with BMP or PNG
// entries, GIFs of one-pixel frames, and the headers of JPEG files. Each writer follows its format's published layout, so that
// the platform's decoders can read what they write.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::testing_support {

using Pixels = std::vector<std::uint8_t>;

inline void put_u16_le(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
inline void put_u32_le(std::string& out, std::uint32_t v) {
  put_u16_le(out, v & 0xffff);
  put_u16_le(out, v >> 16);
}
inline void put_u32_be(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

inline void png_chunk(std::string& out, std::string_view type, const std::string& data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type) + data;
  out += body;
  put_u32_be(out, crc32(body));
}

enum class PngColour : std::uint8_t { Grey = 0, Rgb = 2, Rgba = 6 };

inline std::size_t channels(PngColour colour) {
  return colour == PngColour::Grey ? 1 : colour == PngColour::Rgb ? 3 : 4;
}

// An 8-bit PNG of the samples, rows top to bottom.
inline std::string png(std::uint32_t width, std::uint32_t height, PngColour colour, const Pixels& samples) {
  std::string raw;
  std::size_t row_bytes = width * channels(colour);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(samples.data()) + y * row_bytes, row_bytes);
  }
  std::string zlib = "\x78\x01";
  for (std::size_t at = 0; at == 0 || at < raw.size(); at += 65535) {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    zlib += static_cast<char>(at + n >= raw.size() ? 1 : 0);  // stored block, final when last
    put_u16_le(zlib, static_cast<std::uint32_t>(n));
    put_u16_le(zlib, static_cast<std::uint32_t>(~n & 0xffff));
    zlib.append(raw, at, n);
  }
  put_u32_be(zlib, adler32(raw));

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  header += '\x08';                          // bits per sample
  header += static_cast<char>(colour);
  header += std::string("\0\0\0", 3);        // deflate, adaptive filters, no interlace
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", zlib);
  png_chunk(out, "IEND", "");
  return out;
}

// A PNG whose header claims a size but whose pixel data stops at once.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string full = png(1, 1, PngColour::Rgba, {0, 0, 0, 0});
  std::string header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  header += std::string("\x08\x06\0\0\0", 5);
  std::string out = "\x89PNG\r\n\x1a\n";
  png_chunk(out, "IHDR", header);
  put_u32_be(out, 1000);  // an IDAT chunk that never arrives in full
  out += "IDAT\x78\x01";
  return out;
}

// The bottom-up pixel rows and AND mask of a BMP-style image from RGBA
// pixels (rows top to bottom). 24 bits: BGR; 32 bits: BGRA. The mask has a
// bit set where alpha is 0.
inline std::string dib_pixels(std::uint32_t width, std::uint32_t height, int bits, const Pixels& rgba, bool mask) {
  std::string out;
  std::size_t stride = (width * bits + 31) / 32 * 4;
  for (std::uint32_t row = height; row-- > 0;) {
    std::string line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(row * width + x) * 4];
      line += static_cast<char>(p[2]);
      line += static_cast<char>(p[1]);
      line += static_cast<char>(p[0]);
      if (bits == 32) line += static_cast<char>(p[3]);
    }
    line.resize(stride, '\0');
    out += line;
  }
  if (mask) {
    std::size_t mask_stride = (width + 31) / 32 * 4;
    for (std::uint32_t row = height; row-- > 0;) {
      std::string line(mask_stride, '\0');
      for (std::uint32_t x = 0; x < width; ++x) {
        if (rgba[(row * width + x) * 4 + 3] == 0) line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
      }
      out += line;
    }
  }
  return out;
}

inline std::string info_header(std::uint32_t width, std::uint32_t height, int bits, std::uint32_t image_size) {
  std::string out;
  put_u32_le(out, 40);
  put_u32_le(out, width);
  put_u32_le(out, height);
  put_u16_le(out, 1);
  put_u16_le(out, static_cast<std::uint32_t>(bits));
  put_u32_le(out, 0);  // no compression
  put_u32_le(out, image_size);
  put_u32_le(out, 2835);
  put_u32_le(out, 2835);
  put_u32_le(out, 0);
  put_u32_le(out, 0);
  return out;
}

// A BMP file of 24 bits a pixel (no alpha).
inline std::string bmp24(std::uint32_t width, std::uint32_t height, const Pixels& rgba) {
  std::string pixels = dib_pixels(width, height, 24, rgba, false);
  std::string out = "BM";
  put_u32_le(out, static_cast<std::uint32_t>(14 + 40 + pixels.size()));
  put_u32_le(out, 0);
  put_u32_le(out, 14 + 40);
  out += info_header(width, height, 24, static_cast<std::uint32_t>(pixels.size()));
  return out + pixels;
}

// An ICO entry stored as a BMP (header height doubled for the mask).
struct IcoEntry {
  std::uint32_t width;
  std::uint32_t height;
  int bits;
  std::string data;
};

inline IcoEntry ico_bmp_entry(std::uint32_t width, std::uint32_t height, int bits, const Pixels& rgba) {
  std::string pixels = dib_pixels(width, height, bits, rgba, true);
  return {width, height, bits, info_header(width, height * 2, bits, static_cast<std::uint32_t>(pixels.size())) + pixels};
}

inline IcoEntry ico_png_entry(std::uint32_t width, std::uint32_t height, const Pixels& rgba) {
  return {width, height, 32, png(width, height, PngColour::Rgba, rgba)};
}

inline std::string ico(const std::vector<IcoEntry>& entries) {
  std::string out;
  put_u16_le(out, 0);
  put_u16_le(out, 1);
  put_u16_le(out, static_cast<std::uint32_t>(entries.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& e : entries) {
    out += static_cast<char>(e.width >= 256 ? 0 : e.width);
    out += static_cast<char>(e.height >= 256 ? 0 : e.height);
    out += '\0';
    out += '\0';
    put_u16_le(out, 1);
    put_u16_le(out, static_cast<std::uint32_t>(e.bits));
    put_u32_le(out, static_cast<std::uint32_t>(e.data.size()));
    put_u32_le(out, offset);
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const auto& e : entries) out += e.data;
  return out;
}

// A frame of a GIF: one pixel of colour 0 (red) or 1 (green) of the
// global table. Its descriptor may claim another size, whose pixels the
// data then lacks.
struct GifFrame {
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 1;
  std::uint16_t height = 1;
  std::uint8_t colour = 0;
};

// A GIF89a of the logical screen size and frames, with a global table of
// two colours (red, green).
inline std::string gif(std::uint16_t width, std::uint16_t height, const std::vector<GifFrame>& frames) {
  std::string out = "GIF89a";
  put_u16_le(out, width);
  put_u16_le(out, height);
  out += std::string("\x80\0\0", 3);          // a global table of 2 colours
  out += std::string("\xff\0\0\0\xff\0", 6);  // red, green
  for (const auto& frame : frames) {
    out += std::string("\x21\xf9\x04\0\0\0\0\0", 8);  // graphic control: no transparency
    out += ',';
    put_u16_le(out, frame.left);
    put_u16_le(out, frame.top);
    put_u16_le(out, frame.width);
    put_u16_le(out, frame.height);
    out += '\0';
    // LZW with a code size of 2 (3-bit codes): clear, the index, end.
    out += "\x02\x02";
    out += frame.colour == 0 ? "\x44\x01" : "\x4c\x01";
    out += '\0';
  }
  return out + ';';
}

// The start of a baseline JPEG up to its frame header (no pixel data): SOI,
// a JFIF APP0 segment, then SOF0 with three components.
inline std::string jpeg_header(std::uint32_t width, std::uint32_t height) {
  std::string out("\xff\xd8", 2);
  out += std::string("\xff\xe0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 18);
  out += std::string("\xff\xc0\x00\x11\x08", 5);
  out += static_cast<char>((height >> 8) & 0xff);
  out += static_cast<char>(height & 0xff);
  out += static_cast<char>((width >> 8) & 0xff);
  out += static_cast<char>(width & 0xff);
  out += std::string("\x03\x01\x22\0\x02\x11\x01\x03\x11\x01", 10);
  return out;
}

}  // namespace halvo::testing_support
