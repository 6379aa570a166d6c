#pragma once
// The URL scheme whose links open the program, fixed at build time
// (HALVO_URL_SCHEME): lower case, empty when the build takes no links.
#include <string_view>

namespace halvo::config {

std::string_view configured_url_scheme();

}  // namespace halvo::config
