#pragma once
// The version of this program's window-shell layer.
#include <string_view>

namespace halvo::shell {

// The project's version as its build declares it (CMake's project VERSION).
std::string_view shell_version();

}  // namespace halvo::shell
