/*
 * Turns 4-byte groups into five base-85 digits and back, with one alphabet string serving both as
 * the encoder's digit table and as the source of the decoder's reverse table.
 */
#include "src/lib/z85.hpp"

#include <array>
#include <cstdint>

namespace halvo {
namespace {

constexpr std::string_view kAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(kAlphabet.size() == 85);

constexpr std::array<int, 256> make_decode_table() {
  std::array<int, 256> table{};
  // Characters outside the alphabet keep -1, because 0 is a valid digit.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::optional<std::string> z85_encode(std::span<const unsigned char> data) {
  if (data.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(data.size() / 4 * 5);
  for (std::size_t i = 0; i < data.size(); i += 4) {
    // Bytes 0 0 0 86 give the value 86, whose digits from the right are 1, 1, 0, 0, 0: the text
    // 00011.
    std::uint32_t value = (std::uint32_t{data[i]} << 24) | (std::uint32_t{data[i + 1]} << 16) |
                          (std::uint32_t{data[i + 2]} << 8) | std::uint32_t{data[i + 3]};
    char group[5];
    for (int d = 4; d >= 0; --d) {
      group[d] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<std::vector<unsigned char>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t d = 0; d < 5; ++d) {
      int digit = kDecode[static_cast<unsigned char>(text[i + d])];
      if (digit < 0) return std::nullopt;
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, so a group such as ##### is
    // refused. The 64-bit value takes it without wrapping.
    if (value > 0xFFFFFFFFu) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<unsigned char>(value >> shift));
    }
  }
  return out;
}

}  // namespace halvo
