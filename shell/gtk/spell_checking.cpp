// Spell checking of editable fields, in the languages the user's locale
// names; the engine underlines misspelled words and offers guesses in the
// context menu.
#include <vector>

#include "shell/gtk/view_features.hpp"
#include "shell/spell_languages.hpp"

namespace halvo::shell::gtk {

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
  std::vector<std::string> languages = spell_checking_languages(names);
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace halvo::shell::gtk
