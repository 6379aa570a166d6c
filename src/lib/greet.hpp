#pragma once
// The program's own commands: `greet`.
#include "base/invoke.hpp"

namespace halvo {

// The word in the greeting that names the native side.
inline constexpr const char* kNativeSideName = "C++";

// Handles every program command (names without "plugin:").
bool handle_program_command(Invoke& invoke);

}  // namespace halvo
