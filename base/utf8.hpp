#pragma once
// Text from pages and the network that must be UTF-8 before it goes on.
#include <optional>
#include <string>
#include <string_view>

namespace halvo {

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD
// (one for each longest invalid prefix).
std::string utf8_lossy(std::string_view bytes);

// Decodes the code point at `at` and moves `at` past it; nothing (and `at`
// unchanged) when the bytes there are not well-formed UTF-8.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);

}  // namespace halvo
