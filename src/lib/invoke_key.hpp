#pragma once
// The per-process key every page call must carry.
#include <string>

#include "shell/result.hpp"

namespace halvo {

inline constexpr std::size_t kInvokeKeyBytes = 16;

// 16 bytes from the system's cryptographic source, Z85-encoded: 20 characters.
Result<std::string> make_invoke_key();

}  // namespace halvo
