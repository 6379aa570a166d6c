#pragma once
// Makes the system open links of the program's URL scheme with this
// program, for the current user. Main thread, once this process is the
// program's instance.
#include <string>

#include "shell/result.hpp"

namespace halvo::shell {

// `scheme`: the build's URL scheme (lower case, already checked when the
// build was configured). `product_name`: what the system shows for it
// ("URL:<product name>"). True when it wrote the registration, false when
// it was already this program's or the platform declares it elsewhere
// (Linux: the desktop entry).
Result<bool> register_url_scheme(const std::string& scheme, const std::string& product_name);

}  // namespace halvo::shell
