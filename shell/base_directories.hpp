#pragma once
// The folders that base-directory variables ("$HOME", "$APPDATA", ...) stand
// for, as the platform names them. The per-application ones are the
// per-user folders with the application's identifier appended.
#include <string>

#include "shell/result.hpp"

namespace halvo::shell {

// The folder for a variable; the error "unknown path" when the platform has
// no such folder (or the variable is not one of the known ones).
Result<std::string> base_directory(const std::string& variable, const std::string& app_identifier);

}  // namespace halvo::shell
