#pragma once
// The packaging this program was built for.
#include <optional>
#include <string>

namespace halvo::config {

// "deb", "rpm", "appimage", ... as the build names it (CMake's
// HALVO_BUNDLE_TYPE); nullopt for a build from source.
std::optional<std::string> bundle_type();

}  // namespace halvo::config
