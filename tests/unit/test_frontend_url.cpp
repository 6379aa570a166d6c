// The unit tests are built for a front-end address of their own.
#include "config/frontend_url.hpp"

namespace halvo::config {
std::string_view configured_frontend_url() { return "https://app.halvo.test/"; }
}  // namespace halvo::config
