#pragma once
// The remote front-end address the program was built for. Each program
// target compiles frontend_url.cpp with its own HALVO_FRONTEND_URL.
#include <string_view>

namespace halvo::config {

std::string_view configured_frontend_url();

}  // namespace halvo::config
