#pragma once
// Z85, the printable base-85 encoding: every 4 bytes (big-endian) become 5
// characters, most significant digit first.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

// Encodes data whose size is a multiple of 4; otherwise returns nothing.
std::optional<std::string> z85_encode(std::span<const unsigned char> data);
// Decodes text whose size is a multiple of 5 and whose characters and
// groups are valid; otherwise returns nothing.
std::optional<std::vector<unsigned char>> z85_decode(std::string_view text);

}  // namespace halvo
