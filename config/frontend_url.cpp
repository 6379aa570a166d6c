/*
 * Exposes the build's front-end address; the view refers to a string literal, so it never dangles.
 */
#include "config/frontend_url.hpp"

#ifndef HALVO_FRONTEND_URL
#error "HALVO_FRONTEND_URL must name the front-end address"
#endif

namespace halvo::config {

std::string_view configured_frontend_url() { return HALVO_FRONTEND_URL; }

}  // namespace halvo::config
