#pragma once
// Text from pages and the network that must be UTF-8 before it goes on.
#include <string>
#include <string_view>

namespace halvo {

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD
// (one for each longest invalid prefix).
std::string utf8_lossy(std::string_view bytes);

}  // namespace halvo
