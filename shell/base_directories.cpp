/*
 * Maps a directory number to its name and variable, and tests whether a text is a known variable.
 * Both functions read one constant table, the first by position and the second by scanning it.
 */
#include "shell/base_directories.hpp"

#include <iterator>

namespace halvo::shell {
namespace {

// An entry's position decides its number, so inserting or reordering entries changes what existing
// numbers mean.
constexpr BaseDirectoryName kBaseDirectories[] = {
    {"Audio", "$AUDIO"},       {"Cache", "$CACHE"},         {"Config", "$CONFIG"},
    {"Data", "$DATA"},         {"LocalData", "$LOCALDATA"}, {"Document", "$DOCUMENT"},
    {"Download", "$DOWNLOAD"}, {"Picture", "$PICTURE"},     {"Public", "$PUBLIC"},
    {"Video", "$VIDEO"},       {"Resource", "$RESOURCE"},   {"Temp", "$TEMP"},
    {"AppConfig", "$APPCONFIG"}, {"AppData", "$APPDATA"},   {"AppLocalData", "$APPLOCALDATA"},
    {"AppCache", "$APPCACHE"}, {"AppLog", "$APPLOG"},       {"Desktop", "$DESKTOP"},
    {"Executable", "$EXE"},    {"Font", "$FONT"},           {"Home", "$HOME"},
    {"Runtime", "$RUNTIME"},   {"Template", "$TEMPLATE"},
};

}  // namespace

const BaseDirectoryName* base_directory_name(std::uint32_t number) {
  // Numbers start at 1: 1 gives "Audio", and 0 gives null.
  if (number < 1 || number > std::size(kBaseDirectories)) return nullptr;
  return &kBaseDirectories[number - 1];
}

bool is_base_directory_variable(const std::string& text) {
  for (const auto& entry : kBaseDirectories) {
    if (text == entry.variable) return true;
  }
  return false;
}

}  // namespace halvo::shell
