#pragma once
// The languages editable fields are spell-checked in: the user's, as the
// locale names them.
#include <string>
#include <vector>

namespace halvo::shell {

// The language tags ("en_US", "de") in the locale names the system gives,
// most preferred first ("de_DE.UTF-8@euro" gives "de_DE"), each once;
// "C" and "POSIX" name no language. When no name gives one, "en_US", the
// language a web page most likely uses.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& locale_names);

}  // namespace halvo::shell
