/*
 * Turns secure random bytes into a text key, or passes on the random source's error.
 */
#include "src/lib/invoke_key.hpp"

#include <array>

#include "shell/system.hpp"
#include "src/lib/z85.hpp"

namespace halvo {

Result<std::string> make_invoke_key() {
  std::array<unsigned char, kInvokeKeyBytes> bytes{};
  if (auto filled = shell::secure_random(bytes); !filled) return Error{filled.error()};
  // Z85 needs a length divisible by four, which 16 is.
  return *z85_encode(bytes);
}

}  // namespace halvo
