#pragma once
// The folders that base-directory variables ("$HOME", "$APPDATA", ...) stand
// for, as the platform names them. The per-application ones are the
// per-user folders with the application's identifier appended.
#include <cstdint>
#include <string>

#include "shell/result.hpp"

namespace halvo::shell {

// A base directory: its page API name and its variable. The page API
// numbers them 1 to 23 in this table's order.
struct BaseDirectoryName {
  const char* name;      // "AppData"
  const char* variable;  // "$APPDATA"
};
// The entry for a number, or null when it is not 1 to 23.
const BaseDirectoryName* base_directory_name(std::uint32_t number);
// Whether the text is one of the 23 variables, exactly.
bool is_base_directory_variable(const std::string& text);

// The folder for a variable; the error "unknown path" when the platform has
// no such folder (or the variable is not one of the known ones).
Result<std::string> base_directory(const std::string& variable, const std::string& app_identifier);

}  // namespace halvo::shell
