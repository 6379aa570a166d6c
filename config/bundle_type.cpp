#include "config/bundle_type.hpp"

#include <string_view>

// HALVO_BUNDLE_TYPE is defined for this file alone by the build, so that
// packaging the program again recompiles only it.
namespace halvo::config {

std::optional<std::string> bundle_type() {
  constexpr std::string_view kBundleType = HALVO_BUNDLE_TYPE;
  if (kBundleType.empty()) return std::nullopt;
  return std::string(kBundleType);
}

}  // namespace halvo::config
