#include "shell/spell_languages.hpp"

#include <gtest/gtest.h>

namespace halvo::shell {
namespace {

struct Case {
  std::vector<std::string> names;
  std::vector<std::string> languages;
};

TEST(SpellCheckingLanguages, ComeFromTheLocaleNamesMostPreferredFirst) {
  const Case cases[] = {
      // What GLib gives for LANG=de_DE.UTF-8@euro.
      {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE.UTF-8", "de_DE", "de.UTF-8@euro", "de@euro", "de.UTF-8", "de", "C"},
       {"de_DE", "de"}},
      // LANGUAGE lists several languages.
      {{"fr_CA", "fr", "en_GB", "en", "C"}, {"fr_CA", "fr", "en_GB", "en"}},
      // The C locale names none: the likely language of a page.
      {{"C"}, {"en_US"}},
      {{"POSIX", "C.UTF-8"}, {"en_US"}},
      {{}, {"en_US"}},
      // Junk from the environment is no language tag.
      {{"../../etc", "a b", "_x", "x_", "a_b_c", "", "abcdefghijklmnopq", "pt_BR"}, {"pt_BR"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spell_checking_languages(c.names), c.languages) << (c.names.empty() ? "" : c.names.front());
  }
}

}  // namespace
}  // namespace halvo::shell
