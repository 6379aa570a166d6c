#include "shell/spell_languages.hpp"

#include <algorithm>

namespace halvo::shell {
namespace {

bool is_tag_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "ll" or "ll_CC": the part before an encoding or modifier, of letters,
// digits and one underscore only (anything else is no language tag).
std::string language_tag(const std::string& name) {
  std::string tag = name.substr(0, name.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX" || tag.size() > 16) return {};
  if (!std::all_of(tag.begin(), tag.end(), is_tag_character)) return {};
  if (std::count(tag.begin(), tag.end(), '_') > 1 || tag.front() == '_' || tag.back() == '_') return {};
  return tag;
}

}  // namespace

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> languages;
  for (const auto& name : locale_names) {
    std::string tag = language_tag(name);
    if (!tag.empty() && std::find(languages.begin(), languages.end(), tag) == languages.end()) {
      languages.push_back(std::move(tag));
    }
  }
  if (languages.empty()) languages.push_back("en_US");
  return languages;
}

}  // namespace halvo::shell
