// On Linux the desktop entry installed with the program declares its URL
// scheme (MimeType=x-scheme-handler/<scheme>;): nothing to write at start.
#include "shell/url_scheme_registration.hpp"

namespace halvo::shell {

Result<bool> register_url_scheme(const std::string&, const std::string&) { return false; }

}  // namespace halvo::shell
