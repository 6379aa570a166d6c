#include "shell/shell_version.hpp"

// HALVO_SHELL_VERSION is defined for this file alone by the build, so that a
// new version recompiles only it.
namespace halvo::shell {

std::string_view shell_version() { return HALVO_SHELL_VERSION; }

}  // namespace halvo::shell
