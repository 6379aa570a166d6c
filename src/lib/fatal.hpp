#pragma once
// The one way start-up failures end the process.
#include <source_location>
#include <string_view>

namespace halvo {

// Writes "fatal error in thread '<name>' at <file>:<line>: <message>" to
// standard error and ends the process at once, with no clean-up.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace halvo
