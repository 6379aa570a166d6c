/*
 * Returns the build's HALVO_URL_SCHEME macro, which gets no default here.
 */
#include "config/url_scheme.hpp"

namespace halvo::config {

std::string_view configured_url_scheme() { return HALVO_URL_SCHEME; }

}  // namespace halvo::config
